"""Packs the demo application and its uninstaller at the root of a ZIP."""
import os
import sys
import zipfile

out, *files = sys.argv[1:]
tmp = out + ".part"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
    for path in files:
        z.write(path, os.path.basename(path))
os.replace(tmp, out)
