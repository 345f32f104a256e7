#!/bin/sh
# Vellumo for GNOME Files: squeezes the selected PDF files and images (smaller files).
# GNOME Files passes the selected local files as arguments; "--" keeps a name
# that starts with "-" a file name.
exec @VELLUMO_SQUEEZE@ -- "$@"
