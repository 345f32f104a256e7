#!/bin/sh
# Vellumo for GNOME Files: converts the selected PDF files and images to PDF/A.
# GNOME Files passes the selected local files as arguments; "--" keeps a name
# that starts with "-" a file name.
exec @VELLUMO_PDFA@ -- "$@"
