#!/usr/bin/env python3
"""Puts the pictures of a folder into the user guide: every <img data-picture="NAME.png" ...> of the guide
gets src="data:image/png;base64,..." of that picture, so that the guide stays one file beside the program.
   scripts/guide_embed.py app/guide/Kalvera.html docs/guide"""
import base64, pathlib, re, sys

guide, folder = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
text = guide.read_text(encoding="utf-8")

def embed(match):
    name = match.group(2)
    data = base64.b64encode((folder / name).read_bytes()).decode("ascii")
    return f'{match.group(1)}data-picture="{name}" src="data:image/png;base64,{data}"'

text, count = re.subn(r'(<img\s+)data-picture="([^"]+)"(?:\s+src="[^"]*")?', embed, text)
guide.write_text(text, encoding="utf-8")
print(f"guide_embed.py: {count} pictures in {guide}")
