#!/usr/bin/env python3
"""Writes expense_tax_vectors.json beside this script: generated expenses
(precision, tax rates, amounts paid per line, with or without VAT, a typed
tax or none) with the tax, its rows, the net and the line shares of the net
worked out here with Python's decimal module, for the C++ tests to check
against. Decimals are texts; a case that is refused carries "error".

    python3 make_expense_tax_vectors.py [count] [seed]
"""
import decimal
import json
import os
import random
import sys
from decimal import Decimal as D

# Sums and products are exact at this precision for the cases made here.
decimal.setcontext(decimal.Context(prec=80, rounding=decimal.ROUND_HALF_EVEN, Emin=-999, Emax=999))
# Quotients: 28 significant digits.
QUOTIENT = decimal.Context(prec=28, rounding=decimal.ROUND_HALF_EVEN)


def at(value, places):
    return value.quantize(D(1).scaleb(-places), rounding=decimal.ROUND_HALF_EVEN)


def fixed(value, places):
    return format(at(value, places), "f")


def allocate(total, weights, places):
    if not weights:
        return []
    positive = sum((w for w in weights if w >= 0), D(0))
    if positive == 0:
        return [D(0)] * (len(weights) - 1) + [total]
    shares, running, previous = [], D(0), D(0)
    for w in weights[:-1]:
        running += max(w, D(0))
        cumulative = at(QUOTIENT.divide(running * total, positive), places)
        shares.append(cumulative - previous)
        previous = cumulative
    shares.append(total - previous)
    return shares


def read(text):
    try:
        return D(text.strip())
    except decimal.InvalidOperation:
        return None


def work(case):
    places = case["precision"]
    amounts = [D(a) for a in case["lines"]]
    total = sum(amounts, D(0))
    rates = [read(r) or D(0) for r in case["rates"]]
    tax, rows = D(0), []
    if case["with_vat"]:
        rate_sum = sum(rates, D(0))
        if rate_sum <= 0:
            rows = [D(0)] * len(rates)
        else:
            typed = case["typed_tax"]
            if typed is not None:
                tax = D(typed)
                if -tax.normalize().as_tuple().exponent > places and tax != tax.to_integral_value():
                    return {"error": "The tax has more than {} decimals".format(places)}
            else:
                tax = at(QUOTIENT.divide(total * rate_sum, rate_sum + 100), places)
            if tax < 0 or tax >= total:
                return {"error": "The tax must be 0 or more and less than the amount paid"}
            rows = allocate(tax, rates, places)
    net = total - tax
    shares = allocate(net, amounts, places)
    return {
        "tax": fixed(tax, places),
        "net": fixed(net, places),
        "total": fixed(total, places),
        "rows": [fixed(r, places) for r in rows],
        "shares": [fixed(s, places) for s in shares],
    }


def amount(rng, places):
    unit = D(1).scaleb(-places)
    return format(D(rng.randint(1, 500000 if rng.random() < 0.8 else 30)) * unit, "f")


def case(rng):
    places = rng.choice([0, 2, 2, 2, 3, 3])
    rates = [rng.choice(["5", "10", "15", "16", "2.5", "7.75", "0", "x", "1"]) for _ in range(rng.randint(1, 3))]
    lines = [amount(rng, places) for _ in range(rng.randint(1, 4))]
    with_vat = rng.random() < 0.8
    tax = None
    if with_vat and rng.random() < 0.3:
        tax = format(D(rng.randint(0, 20000)).scaleb(-rng.choice([places, places, places + 1])), "f")
    out = {"precision": places, "rates": rates, "lines": lines, "with_vat": with_vat, "typed_tax": tax}
    out.update(work(out))
    return out


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 82
    rng = random.Random(seed)
    cases = [case(rng) for _ in range(count)]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "expense_tax_vectors.json")
    with open(path, "w") as out:
        json.dump(cases, out, separators=(",", ":"))
        out.write("\n")


if __name__ == "__main__":
    main()
