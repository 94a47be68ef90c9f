#!/usr/bin/env python3
"""Writes the hand-made seed corpora in fuzz/corpus/, one file a seed.

The seeds are committed; run this again only after changing a seed here.
Files that a fuzzing run merged in (named by their SHA-1) are left alone.
"""
import io
import pathlib
import struct
import zipfile

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"
ESC = b"\x1b"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


# --- number entry: the bytes are one typed line ----------------------------

NUMBERS = {
    "zero": b"0",
    "money": b"5000",
    "negative": b"-42",
    "plus": b"+7",
    "max": b"2147483647",
    "past-max": b"2147483648",
    "min": b"-2147483648",
    "past-min": b"-2147483649",
    "leading-zeros": b"00000000000000000000000000000042",
    "hex": b"$FF",
    "hex-lower": b"$ffffffff",
    "hex-negated": b"-$1",
    "hex-zeros": b"$0000000012345678",
    "hex-ninth-digit": b"$123456789",
    "sign-only": b"-",
    "dollar-only": b"$",
    "two-signs": b"+-1",
    "stray": b"12a",
    "c-hex": b"0x10",
    "blanks-and-word": b"   -42 word",
    "controls-first": b"\t\r\n\x01 5000",
    "long-token": b"123456789012345678901234567890123456",
    "utf8-digits": "\u0663\u0664".encode(),
}

# --- key decoder: chunks of bytes, each followed by a quiet spell -----------
# FuzzedDataProvider takes the bytes from the front and, per chunk, its
# length (1 + b % 16) and the quiet spell after it (b * 5 ms) from the back.


def key_input(*chunks):
    """chunks: (bytes, quiet in ms); a chunk longer than 16 bytes is split."""
    data, control = b"", []
    for chunk, quiet in chunks:
        pieces = [chunk[i:i + 16] for i in range(0, len(chunk), 16)]
        for n, piece in enumerate(pieces):
            data += piece
            control += [len(piece) - 1, quiet // 5 if n == len(pieces) - 1 else 0]
    return data + bytes(reversed(control))


KEYS = {
    "xterm-arrows": [(ESC + b"[A" + ESC + b"[B" + ESC + b"[C" + ESC + b"[D", 0)],
    "xterm-modifiers": [(ESC + b"[1;5A" + ESC + b"[1;2B" + ESC + b"[1;3C", 0)],
    "vt220-keys": [(ESC + b"[2~" + ESC + b"[3~" + ESC + b"[5;5~" + ESC + b"[24~", 0)],
    "ss3-function-keys": [(ESC + b"OP" + ESC + b"OQ" + ESC + b"O5R" + ESC + b"OH", 0)],
    "ss3-keypad": [(ESC + b"Op" + ESC + b"Ok" + ESC + b"OM" + ESC + b"On", 0)],
    "rxvt-keys": [(ESC + b"[2$" + ESC + b"[3^" + ESC + b"[a" + ESC + b"Ob", 0)],
    "linux-function-keys": [(ESC + b"[[A" + ESC + b"[[E" + ESC + b"[[z", 0)],
    "mouse-report": [(ESC + b"[M !!x", 0)],
    "alt-letters": [(ESC + b"a" + ESC + b"1" + ESC + b"=", 0)],
    "lone-esc-then-bracket": [(ESC, 50), (b"[A", 0)],
    "esc-key-twice": [(ESC + ESC + b"[A", 0)],
    "alt-esc-then-key": [(ESC + ESC, 100), (b"+", 0)],
    "esc-before-alt-keys": [(ESC + ESC + b"x" + ESC + ESC + ESC + b"[A" + ESC + ESC + b"[1;3A", 0)],
    "esc-then-control": [(ESC + b"\x01" + ESC + b"\x00" + ESC, 60)],
    "split-sequence": [(ESC + b"[", 10), (b"1;5", 40), (b"A", 0)],
    "sequence-timed-out": [(ESC + b"[1;", 1000), (b"5A", 0)],
    "device-attributes": [(ESC + b"[?1;2c" + ESC + b"[12;40R", 0)],
    "overlong-csi": [(ESC + b"[" + b"1" * 40 + b"~x", 0)],
    "bracketed-paste": [(ESC + b"[200~hi" + ESC + b"[201~", 0)],
    "controls-inside": [(ESC + b"[1\r" + ESC + b"O\x7f" + ESC + b"[M!\x03", 0)],
    "utf8": [("\u00e9\u2500\u263a".encode() + b"\xf0\x9f\x90\x89", 0)],
    "utf8-broken": [(b"\xc3" + ESC + b"[A\xe2\x94" + b"x\xc0\xaf\xed\xa0\x80", 60)],
    "plain-line": [(b"Money 5000\r\x08\x7f", 0)],
}

# --- record screen: one 128-byte player record ------------------------------

FIELDS = [(31, 4), (40, 4), (44, 4), (48, 4), (52, 4), (56, 4), (60, 4), (64, 4),
          (68, 4), (72, 4), (76, 2), (80, 2), (113, 4), (117, 4), (121, 4)]


def record(user=b"", alt=b"", values=(), user_length=None, fill=0):
    data = bytearray([fill] * 128)
    data[0] = len(user) if user_length is None else user_length
    data[1:1 + len(user)] = user
    data[82] = len(alt)
    data[83:83 + len(alt)] = alt
    for (offset, size), value in zip(FIELDS, values):
        fmt = "<i" if size == 4 else "<h"
        data[offset:offset + size] = struct.pack(fmt, value)
    return bytes(data)


RECORDS = {
    "empty": bytes(128),
    "knight": record(b"Sir Aldric", b"Aldric", [5000, 120, 300, 4, 2, 1, 0, 3, 1, 25, 2, 7, 1, 1, 0]),
    "extremes": record(b"A" * 30, b"B" * 30,
                       [-2**31, 2**31 - 1] * 5 + [-32768, 32767] + [2**31 - 1] * 3),
    "control-names": record(b"\x1b[2J\r\n\x07\x08\x00\x09\x0c", b"\x7f\x9b\x85\x1b]0;x\x07"),
    "cp437-pictures": record(bytes(range(1, 31)), bytes(range(0x80, 0x9e))),
    "high-bytes": record(bytes(range(0xe0, 0xfe)), bytes(range(0xb0, 0xce))),
    "length-past-30": record(b"Overlong", b"", user_length=255, fill=0x1b),
    "all-ff": bytes([0xff] * 128),
}

# --- workbook rows: a whole .xlsx file -------------------------------------
# Stored, not deflated, so that a mutation lands in the XML the reader parses
# rather than in a compressed stream that no longer inflates.

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE = "http://schemas.openxmlformats.org/package/2006/relationships"


def workbook(rows, shared=None, compression=zipfile.ZIP_STORED, styles=None):
    links = '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>' % REL
    if shared is not None:
        links += '<Relationship Id="rId2" Type="%s/sharedStrings" Target="/xl/sharedStrings.xml"/>' % REL
    if styles is not None:
        links += '<Relationship Id="rId3" Type="%s/styles" Target="styles.xml"/>' % REL
    parts = {
        "_rels/.rels": '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                       'Target="xl/workbook.xml"/></Relationships>' % (PACKAGE, REL),
        "xl/workbook.xml": '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Players" sheetId="1" '
                           'r:id="rId1"/></sheets></workbook>' % (MAIN, REL),
        "xl/_rels/workbook.xml.rels": '<Relationships xmlns="%s">%s</Relationships>' % (PACKAGE, links),
        "xl/worksheets/sheet1.xml": '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, rows),
    }
    if styles is not None:
        parts["xl/styles.xml"] = '<styleSheet xmlns="%s">%s</styleSheet>' % (MAIN, styles)
    if shared is not None:
        parts["xl/sharedStrings.xml"] = '<sst xmlns="%s">%s</sst>' % (
            MAIN, "".join("<si><t>%s</t></si>" % text for text in shared))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression) as archive:
        for name, text in parts.items():
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 18, 0, 0, 0))
            archive.writestr(info, text, compression)
    return out.getvalue()


def inline(place, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (place, text)


HEAD = '<row r="1">%s%s%s</row>' % (inline("A1", "Index"), inline("B1", "User"), inline("C1", "Money"))
WORKBOOKS = {
    "inline": workbook(HEAD + '<row r="2"><c r="A2"><v>0</v></c>%s<c r="C2"><v>5000</v></c></row>'
                       % inline("B2", "Bj\u00f6rn \u263a")),
    "shared": workbook('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
                       '<row r="2"><c r="A2"><v>7</v></c><c r="B2" t="s"><v>2</v></c></row>',
                       ["Index", "Dragons", "+=5"]),
    "kinds": workbook(HEAD + '<row r="3"><c r="A3"><v>1</v></c><c r="B3" t="str"><f>"x"</f><v>x</v></c>'
                      '<c r="C3"><f>1+2</f><v>3</v></c></row><row r="4"/><row r="5"><c r="A5" t="b"><v>1</v></c>'
                      '<c r="B5" t="e"><v>#N/A</v></c><c r="C5"><v>1E+300</v></c><c><v>2</v></c></row>'
                      '<row><c r="B6" t="inlineStr"><is><r><t>a</t></r><rPh><t>b</t></rPh></is></c></row>'),
    "dates": workbook(HEAD + '<row r="2"><c r="A2" s="2"><v>0</v></c><c r="C2" s="1"><v>46024</v></c>'
                      '<c r="D2" s="3"><v>0.5</v></c></row>',
                      styles='<numFmts><numFmt numFmtId="164" formatCode="[$-409]D/M/YY;&quot;d&quot;\\d_d*d[h]"/>'
                             '</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/>'
                             '<xf numFmtId="46"/></cellXfs>'),
    "deflated": workbook(HEAD + '<row r="2"><c r="A2"><v>3</v></c><c r="C2"><v>-2147483648</v></c></row>',
                         compression=zipfile.ZIP_DEFLATED),
    # A row's end tag as text after the last row's end: the run of rows
    # ends inside a comment, and expat reads on from the run's start.
    "row-end-as-text": workbook(HEAD + '<row r="2"><c r="A2"><v>1</v></c><!-- </row> --><c r="C2">'
                                '<f><![CDATA["</row>"]]></f><v>9</v></c></row><?mark </row>?><row r="3"/>'),
}


HEADER = "Index,User,AltName,Money,Food,Castles,Score"
LISTS = {
    "csv-list": (HEADER + "\r\n0,007,Al,100,+=5,-=3,42\r\n1,\"Bj\u00f6rn, the Bold\",,7.0, 5 ,,\r\n,,,,,,\r\n").encode(),
    "csv-semicolons": b"\xef\xbb\xbfIndex;User;Money\r\n07;\"a\"\"b\";1e5\r\n",
    "json-array": b'[{"Index":7.0,"User":"-=x","Money":1e2,"Food":null},{"Index":1,"Dragons":"+=5"}]',
    "json-lines": b'{"Index":0,"Money":[1]}\n{"User":"\\u2591","Money":-2147483648}\n',
    "not-rows": b"[[null],5,true]",
    "journal": b"2027-01-03T10:00:00+00:00\tanna\t7\tBob\tMoney\t100\t5\n",
}


def main():
    for name, data in LISTS.items():
        write("change_input_fuzz", name, data)
    for name, line in NUMBERS.items():
        write("number_entry_fuzz", name, line)
    for name, chunks in KEYS.items():
        write("key_decoder_fuzz", name, key_input(*chunks))
    for name, data in RECORDS.items():
        assert len(data) == 128, name
        write("record_screen_fuzz", name, data)
    for name, data in WORKBOOKS.items():
        write("workbook_rows_fuzz", name, data)


if __name__ == "__main__":
    main()
