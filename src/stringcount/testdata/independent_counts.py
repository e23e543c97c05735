"""Counts strings with Python's own parsers, to check the counters against.

Arguments come in pairs or triples, one operation each; one line is printed per operation:
  json PATH          top-level keys not beginning with "@" (object) or elements (array)
  xcstrings PATH     string catalog entries whose shouldTranslate is not false
  stringsdict PATH   root keys of a plural dictionary whose value is a dictionary
  strings PATH       entry lines of a UTF-8 .strings table, found by a key parse
  encode ENC SRC DST writes the UTF-8 text of SRC to DST in encoding ENC (prints 0);
                     "utf-16-be-bom" is big-endian UTF-16 with a byte order mark
"""
import json
import plistlib
import re
import sys

args = sys.argv[1:]
while args:
    op = args.pop(0)
    if op == "json":
        with open(args.pop(0), encoding="utf-8") as f:
            d = json.load(f)
        print(len([k for k in d if not k.startswith("@")]) if isinstance(d, dict) else len(d))
    elif op == "xcstrings":
        with open(args.pop(0), encoding="utf-8") as f:
            s = json.load(f).get("strings", {})
        print(sum(1 for v in s.values() if (v or {}).get("shouldTranslate") is not False))
    elif op == "stringsdict":
        with open(args.pop(0), "rb") as f:
            d = plistlib.load(f)
        print(len([k for k, v in d.items() if isinstance(v, dict)]))
    elif op == "strings":
        with open(args.pop(0), encoding="utf-8") as f:
            text = f.read()
        print(len(re.findall(r'^[ \t]*"(?:[^"\\\n]|\\.)*"[ \t]*=', text, re.M)))
    elif op == "encode":
        encoding, source, target = args.pop(0), args.pop(0), args.pop(0)
        with open(source, encoding="utf-8") as f:
            text = f.read()
        if encoding == "utf-16-be-bom":
            data = b"\xfe\xff" + text.encode("utf-16-be")
        else:
            data = text.encode(encoding)
        with open(target, "wb") as f:
            f.write(data)
        print(0)
    else:
        sys.exit("unknown operation " + op)
