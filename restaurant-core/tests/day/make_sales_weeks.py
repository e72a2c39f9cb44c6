#!/usr/bin/env python3
"""Writes sales_weeks.json beside this script: seeded random weeks of bills
and voids in several zones, day starts and precisions, with the figures the
sales report must give for them worked out here with Python's decimal module
(ties to even) and zoneinfo, for the C++ tests to check against. Amounts of
bills are minor units at the bill's own precision; report figures are texts.

    python3 make_sales_weeks.py
"""

import datetime as dt
import json
import os
import random
from decimal import ROUND_HALF_EVEN, Decimal
from zoneinfo import ZoneInfo

SEED = 20261226
PLATFORMS = [None, None, "Rider", "Carrier Co", " Rider "]
ORDER_TYPES = ["dine_in", "takeaway", "delivery"]

# zone, day start, report precision, first date: a week across a change of
# clocks where the zone has one.
CASES = [
    ("Asia/Riyadh", "06:00", 2, "2026-03-02"),
    ("America/Bogota", "20:00", 0, "2026-03-02"),
    ("Asia/Kolkata", "4:45", 3, "2026-06-15"),
    ("Europe/London", "23:30", 2, "2026-03-26"),
    ("Pacific/Chatham", "0:00", 1, "2026-04-01"),
    ("America/St_Johns", "5:15", 3, "2026-03-05"),
]


def money(value, precision):
    quantum = Decimal(1).scaleb(-precision)
    return str(value.quantize(quantum, rounding=ROUND_HALF_EVEN))


def minor(units, precision):
    return Decimal(units).scaleb(-precision)


def seconds_of(start):
    hours, minutes = start.split(":")
    return int(hours) * 3600 + int(minutes) * 60


def business_date(local, start_seconds):
    return (local - dt.timedelta(seconds=start_seconds)).date()


def platform_label(platform, source):
    if platform is not None and platform.strip():
        return platform.strip()
    return "QR" if source == "qr" else None


def make_case(rng, zone_name, start, precision, first_text):
    zone = ZoneInfo(zone_name)
    first = dt.date.fromisoformat(first_text)
    last = first + dt.timedelta(days=6)
    start_seconds = seconds_of(start)

    orders = {}
    bills = []
    sales = []
    for n in range(rng.randint(40, 60)):
        # Posted on the local clock, from the day before the first date to
        # the day after the last, so both ends are crossed.
        day = first + dt.timedelta(days=rng.randint(-1, 7))
        time = dt.time(rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
        bill_precision = rng.randint(0, 3)
        is_return = bool(sales) and rng.random() < 0.2
        bill = {
            "id": f"B{n:03}",
            "date": day.isoformat(),
            "time": time.strftime("%H:%M:%S") if rng.random() < 0.8 else time.strftime("%H:%M"),
            "precision": bill_precision,
            "isReturn": is_return,
        }
        if is_return:
            sale = rng.choice(sales)
            bill["against"] = sale["id"]
            bill["order"] = None
        else:
            order_id = f"O{n:03}"
            source = "qr" if rng.random() < 0.15 else "pos"
            orders[order_id] = {
                "id": order_id,
                "orderType": rng.choice(ORDER_TYPES),
                "platform": rng.choice(PLATFORMS),
                "source": source,
            }
            bill["order"] = order_id
        size = rng.randint(1, 40000)
        rounded = -size if is_return else size
        net = (rounded * 100) // 115
        bill["rounded"] = rounded
        bill["net"] = net
        bill["taxes"] = rounded - net
        bills.append(bill)
        if not is_return:
            sales.append(bill)

    voids = []
    for _ in range(rng.randint(8, 16)):
        # Stamped in UTC, from two days before the first date to three after
        # the last.
        at = dt.datetime.combine(first - dt.timedelta(days=2), dt.time(), dt.timezone.utc) + dt.timedelta(
            seconds=rng.randint(0, 12 * 86400 - 1), milliseconds=rng.randint(0, 999))
        amount = Decimal(rng.randint(0, 99999)).scaleb(-rng.randint(0, 3))
        voids.append({"at": at.strftime("%Y-%m-%dT%H:%M:%S.") + f"{at.microsecond // 1000:03}Z",
                      "lines": rng.randint(0, 4), "amount": str(amount)})

    # What the report gives.
    def in_range(date):
        return first <= date <= last

    fields = ["salesTotal", "refundsTotal", "netSales", "taxTotal", "voidsAmount"]
    days = {}

    def day_of(date):
        return days.setdefault(date, {"bills": 0, "refundsCount": 0, "voidsCount": 0,
                                      **{f: Decimal(0) for f in fields}})

    by_id = {bill["id"]: bill for bill in bills}
    providers = {}
    seen_providers = []
    for bill in sorted(bills, key=lambda b: (b["date"], b["time"], b["id"])):
        local = dt.datetime.combine(dt.date.fromisoformat(bill["date"]),
                                    dt.time.fromisoformat(bill["time"]))
        date = business_date(local, start_seconds)
        if not in_range(date):
            continue
        totals = day_of(date)
        p = bill["precision"]
        if bill["isReturn"]:
            totals["refundsCount"] += 1
            totals["refundsTotal"] += minor(bill["rounded"], p)
        else:
            totals["bills"] += 1
            totals["salesTotal"] += minor(bill["rounded"], p)
        totals["netSales"] += minor(bill["net"], p)
        totals["taxTotal"] += minor(bill["taxes"], p)

        order_id = bill["order"] if bill["order"] else by_id[bill["against"]]["order"]
        order = orders[order_id]
        label = platform_label(order["platform"], order["source"])
        key = label if label is not None else order["orderType"]
        if key not in providers:
            providers[key] = {"key": key, "bills": 0, "refundsCount": 0, "amount": Decimal(0)}
            seen_providers.append(key)
        entry = providers[key]
        entry["refundsCount" if bill["isReturn"] else "bills"] += 1
        entry["amount"] += minor(bill["rounded"], p)

    window_from = (first - dt.timedelta(days=1)).isoformat()
    window_to = (last + dt.timedelta(days=3)).isoformat()
    for void in voids:
        if not (window_from <= void["at"] < window_to):
            continue
        instant = dt.datetime.strptime(void["at"], "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=dt.timezone.utc)
        local = instant.astimezone(zone).replace(tzinfo=None, microsecond=0)
        date = business_date(local, start_seconds)
        if not in_range(date):
            continue
        totals = day_of(date)
        totals["voidsCount"] += void["lines"]
        totals["voidsAmount"] += Decimal(void["amount"])

    def row(date_text, totals):
        out = {"date": date_text, "bills": totals["bills"], "refundsCount": totals["refundsCount"],
               "voidsCount": totals["voidsCount"]}
        # The bills carry no lines, discounts or rounding.
        for f in ["gross", "discounts", "serviceCharge", "tips", "rounding"]:
            out[f] = money(Decimal(0), precision)
        for f in fields:
            out[f] = money(totals[f], precision)
        out["netTotal"] = money(totals["salesTotal"] + totals["refundsTotal"], precision)
        return out

    total = {"bills": 0, "refundsCount": 0, "voidsCount": 0, **{f: Decimal(0) for f in fields}}
    for totals in days.values():
        for k in total:
            total[k] += totals[k]

    ordered = sorted(seen_providers, key=lambda k: (-providers[k]["amount"], k.encode()))
    return {
        "zone": zone_name,
        "dayStart": start,
        "precision": precision,
        "first": first.isoformat(),
        "last": last.isoformat(),
        "orders": list(orders.values()),
        "bills": bills,
        "voids": voids,
        "expect": {
            "days": [row(d.isoformat(), days[d]) for d in sorted(days)],
            "total": row("", total),
            "providers": [{"key": k, "bills": providers[k]["bills"], "refundsCount": providers[k]["refundsCount"],
                           "amount": money(providers[k]["amount"], precision)} for k in ordered],
        },
    }


def main():
    rng = random.Random(SEED)
    cases = [make_case(rng, *case) for case in CASES]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sales_weeks.json")
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"seed": SEED, "cases": cases}, out, separators=(",", ":"))
        out.write("\n")


if __name__ == "__main__":
    main()
