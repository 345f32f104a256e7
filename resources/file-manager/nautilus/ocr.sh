#!/bin/sh
# Vellumo for GNOME Files: recognises the text of the selected PDF files and images (searchable PDF).
# GNOME Files passes the selected local files as arguments; "--" keeps a name
# that starts with "-" a file name.
exec @VELLUMO_OCR@ -- "$@"
