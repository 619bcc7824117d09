#!/usr/bin/python3
"""Prints the money and quantity fields of a journal pair as another dBase
reader (dbfread) sees them: one line a record, "name=repr(value)".

dbfread reads the header, the records and their fields itself. What it does
not know of dBase level 7 is added here as that level defines it: the field
descriptors (48 bytes each, after the 32-byte language driver name and 4
reserved bytes), the double ('O': big-endian, sign bit set on positives,
every bit turned on negatives) and the long ('I', '+': big-endian, sign bit
turned).

    journal_reader.py FILE...
"""
import struct
import sys
import types

from dbfread import DBF, FieldParser


class Level7(FieldParser):
    def parseO(self, field, data):
        if data == b"\0" * 8:
            return None
        bits = struct.unpack(">Q", data)[0]
        bits = bits & 0x7FFFFFFFFFFFFFFF if bits & 0x8000000000000000 else ~bits & 0xFFFFFFFFFFFFFFFF
        return struct.unpack(">d", struct.pack(">Q", bits))[0]

    def parseI(self, field, data):
        value = struct.unpack(">I", data)[0] ^ 0x80000000
        return value - (1 << 32) if value & 0x80000000 else value

    parse2B = parseI   # autoincrement ('+')

    def parse40(self, field, data):   # timestamp ('@'): not read here
        return data


class Level7Table(DBF):
    def _read_field_headers(self, infile):
        if self.header.dbversion & 0x07 != 4:
            return DBF._read_field_headers(self, infile)
        infile.read(36)
        while True:
            first = infile.read(1)
            if first in (b"\r", b"\n", b""):
                break
            raw = first + infile.read(47)
            field = types.SimpleNamespace(
                name=self._decode_text(raw[:32].split(b"\0")[0]),
                type=chr(raw[32]),
                length=raw[33],
                decimal_count=raw[34],
            )
            self.field_names.append(field.name)
            self.fields.append(field)


NAMES = ("Summ", "DiscSumm", "Price", "PriceSrc", "Quantity", "Type")

for path in sys.argv[1:]:
    for record in Level7Table(path, parserclass=Level7, encoding="cp1257", ignore_missing_memofile=True):
        print(" ".join("%s=%r" % (k, record[k]) for k in NAMES if k in record))
