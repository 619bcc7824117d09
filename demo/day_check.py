#!/usr/bin/env python3
"""Checks the export file of the demo day against the day's journal.

    day_check.py JOURNAL_TXT EXPORT_FILE

JOURNAL_TXT is the journal read back by tillant-journal-text; EXPORT_FILE the
export file unpacked from the Z's archive (code page 1257, tab-separated).
The goods lines of the day's receipts (sales count up, returns down) summed by
goods code must equal the export's goods lines ("22", kind 1) summed by code:
the same codes, quantities to the thousandth and amounts to the cent.

The cash must add up too. The journal keeps each receipt's cash handed over
(its cash row, type 5: negative when a return pays cash out) and its cash
payments (type 2, pay mode 0, the change among them as a negative row); the
change a receipt gave is the cash handed less its net cash (the payments,
counted down in a return). The export's cash-handed lines ("22", kind 2) and
its cash payment lines ("22", kind 3, pay code 0: the demo has no
[CardPayMap]) must carry the same totals, so that cash handed less net cash
is the change the day gave.

Prints the goods table and the cash; exit status 0 when they agree, 1 when
not, 2 when a file cannot be read.
"""
import sys
from decimal import ROUND_HALF_UP, Decimal

SALE, RETURN = 1, 2


def fields(line):
    """The key=value words of a journal record line."""
    out = {}
    for word in line.split():
        key, sep, value = word.partition("=")
        if sep:
            out[key] = value
    return out


def rounded(text, places):
    return Decimal(text).quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)


def journal_records(path):
    """The sales' and returns' heads {(journal, id): sign} and their lines
    [(journal, head id, fields)] of the journal text."""
    heads = {}
    lines = []
    journal, section = None, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("== "):
                name = line.split()[1]
                journal, _, ext = name.rpartition(".")
                section = ext.lower()
                continue
            if not line.startswith("#"):
                continue
            f_ = fields(line)
            if section == "fh" and "Operation" in f_:
                operation = int(f_["Operation"])
                if operation in (SALE, RETURN):
                    heads[(journal, f_["Id"])] = 1 if operation == SALE else -1
            elif section == "ft" and "CheckId" in f_:
                lines.append((journal, f_["CheckId"], f_))
    return heads, lines


def journal_goods(heads, lines):
    """{code: [quantity, amount]} of the sales and returns in the journal."""
    goods = {}
    for journal, head, f_ in lines:
        sign = heads.get((journal, head))
        if sign is None or f_.get("Type") != "1" or "Code" not in f_:
            continue
        total = goods.setdefault(f_["Code"], [Decimal(0), Decimal(0)])
        total[0] += sign * rounded(f_.get("Quantity", "0"), 3)
        total[1] += sign * rounded(f_.get("Summ", "0"), 2)
    return goods


def journal_cash(heads, lines):
    """[cash handed, net cash] of the sales and returns in the journal."""
    handed, net = Decimal(0), Decimal(0)
    for journal, head, f_ in lines:
        sign = heads.get((journal, head))
        if sign is None:
            continue
        amount = rounded(f_.get("Summ", "0"), 2)
        if f_.get("Type") == "5":
            handed += amount   # stored with its sign
        elif f_.get("Type") == "2" and int(f_.get("TaxNumber", "0")) == 0:
            net += sign * amount
    return [handed, net]


def export_goods(path):
    """{code: [quantity, amount]} of the export file's goods lines."""
    goods = {}
    with open(path, encoding="cp1257") as f:
        for line in f:
            f_ = line.rstrip("\r\n").split("\t")
            if len(f_) > 14 and f_[0] == "22" and f_[1] == "1":
                total = goods.setdefault(f_[2], [Decimal(0), Decimal(0)])
                total[0] += rounded(f_[5], 3)
                total[1] += rounded(f_[14], 2)
    return goods


def export_cash(path):
    """[cash handed, net cash] of the export file."""
    handed, net = Decimal(0), Decimal(0)
    with open(path, encoding="cp1257") as f:
        for line in f:
            f_ = line.rstrip("\r\n").split("\t")
            if len(f_) > 3 and f_[0] == "22" and f_[1] == "2":
                handed += rounded(f_[3], 2)
            elif len(f_) > 3 and f_[0] == "22" and f_[1] == "3" and f_[2] == "0":
                net += rounded(f_[3], 2)
    return [handed, net]


def without_zero(goods):
    return {code: t for code, t in goods.items() if t[0] != 0 or t[1] != 0}


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        heads, lines = journal_records(sys.argv[1])
        journal = without_zero(journal_goods(heads, lines))
        export = without_zero(export_goods(sys.argv[2]))
        journal_money = journal_cash(heads, lines)
        export_money = export_cash(sys.argv[2])
    except (OSError, ValueError, ArithmeticError) as e:
        print(f"day_check: {e}", file=sys.stderr)
        return 2
    print("code       journal quantity  amount   export quantity  amount")
    for code in sorted(set(journal) | set(export)):
        j = journal.get(code, ["-", "-"])
        x = export.get(code, ["-", "-"])
        mark = "" if journal.get(code) == export.get(code) else "   <- differs"
        print(f"{code:10} {j[0]!s:>16} {j[1]!s:>7} {x[0]!s:>17} {x[1]!s:>7}{mark}")
    print()
    print("cash       journal handed     net  change    export handed     net  change")
    j_change = journal_money[0] - journal_money[1]
    x_change = export_money[0] - export_money[1]
    mark = "" if journal_money == export_money else "   <- differs"
    print(f"{'':10} {journal_money[0]!s:>14} {journal_money[1]!s:>7} {j_change!s:>7}"
          f" {export_money[0]!s:>16} {export_money[1]!s:>7} {x_change!s:>7}{mark}")
    if not journal:
        print("day_check: the journal holds no sale", file=sys.stderr)
        return 1
    return 0 if journal == export and journal_money == export_money else 1


if __name__ == "__main__":
    sys.exit(main())
