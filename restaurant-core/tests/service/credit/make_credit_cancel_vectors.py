#!/usr/bin/env python3
"""Writes credit_cancel_vectors.json beside this script: House Account bill
cancels worked out here with Python's decimal module, for the C++ tests to
check against.

A case gives the precision p, the bill's total, its House Account part H and
what earlier returns took back from the account R (minor units), the total T
of the return a cancel makes, the server's outstanding (null when the answer
leaves it out), the settlements allocated to the bill since the sale
([mode_type, from_till, allocated], allocated may be null) and this till's
returns the server has not seen P (minor units). Expected: what goes back on
the account and what is refunded offline and online, the settled part and
how refunding it would split, and the account part the return is capped to.
Amounts are texts at p places.

    python3 make_credit_cancel_vectors.py [count] [seed]
"""
import decimal
import json
import os
import random
import sys
from decimal import Decimal as D

decimal.setcontext(decimal.Context(prec=60, rounding=decimal.ROUND_HALF_EVEN))

ZERO = D(0)


def at(x, p):
    """Fixed at p places, ties to even, never a negative zero."""
    q = x.quantize(D(1).scaleb(-p))
    if q.is_zero():
        q = abs(q)
    return f"{q:f}"


def money(minor, p):
    return D(minor).scaleb(-p)


def minor_of(x, p):
    return int(x.scaleb(p).quantize(D(1)))


def make_case(rng):
    p = rng.randint(0, 3)
    total = rng.randint(1, 2_000_000)
    house = rng.choice([total, rng.randint(1, total), rng.randint(1, total)])
    returned = rng.choice([0, 0, rng.randint(0, house), house, house + rng.randint(1, 50)])
    # Earlier returns leave less to return; a return is never above the bill.
    ret_total = total if rng.random() < 0.6 else rng.randint(1, total)
    if rng.random() < 0.2:
        outstanding = None
    else:
        places = p + rng.choice([0, 0, 0, 1, 2])
        scale = 10 ** (places - p)
        value = rng.choice(
            [
                rng.randint(0, house * scale),
                rng.randint(0, house * scale),
                -rng.randint(1, 5000),
                0,
                house * scale,
                rng.randint(0, 3 * total * scale),
            ]
        )
        outstanding = D(value).scaleb(-places)
    settlements = []
    for _ in range(rng.choice([0, 0, 1, 2, 3])):
        mode = rng.choice(["Cash", "Cash", "Bank", "Cheque", None, "cash"])
        from_till = rng.random() < 0.6
        allocated = None if rng.random() < 0.1 else money(rng.randint(0, house), p)
        settlements.append([mode, from_till, None if allocated is None else at(allocated, p)])
    pending = rng.choice([0, 0, rng.randint(0, house)])
    return {
        "p": p,
        "total": at(money(total, p), p),
        "house": house,
        "returned": returned,
        "returnTotal": at(money(ret_total, p), p),
        "outstanding": None if outstanding is None else f"{outstanding:f}",
        "settlements": settlements,
        "pending": pending,
    }


def expect(case):
    p = case["p"]
    total = D(case["total"])
    house = money(case["house"], p)
    returned = money(case["returned"], p)
    T = D(case["returnTotal"])
    open_ = max(house - returned, ZERO)
    paid = max(total - house, ZERO)

    online_credit = min(open_, T)
    out = {
        "offline": [at(T, p), at(ZERO, p)],
        "online": [at(online_credit, p), at(T - online_credit, p)],
        "settled": None,
        "cap": None,
    }
    if case["outstanding"] is not None:
        O = D(case["outstanding"])
        owed = max(O, ZERO)
        kept = min(owed, open_, T)
        settled = min(open_, T) - kept
        if settled > 0:
            cash = sum(
                (D(a) for mode, till, a in case["settlements"] if mode == "Cash" and till and a is not None),
                ZERO,
            )
            refund = T - kept
            out["settled"] = [at(settled, p), at(kept, p), at(refund, p), refund <= paid + cash]
        o_minor = minor_of(owed, p)
        t_minor = minor_of(T, p)
        cap = max(0, min(t_minor, max(case["house"] - case["returned"], 0), max(o_minor - case["pending"], 0)))
        out["cap"] = at(money(cap, p), p)
    return out


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 7919
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        case = make_case(rng)
        case["expect"] = expect(case)
        cases.append(case)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "credit_cancel_vectors.json")
    with open(path, "w") as out:
        json.dump({"seed": seed, "cases": cases}, out, separators=(",", ":"))
        out.write("\n")


if __name__ == "__main__":
    main()
