#!/usr/bin/env python3
"""Writes invoice_vectors.json beside this script: generated carts with the
line amounts, taxes, totals, tax breakdown and bill discount rates worked out
here with Python's decimal module, for the C++ tests to check against.
Decimals are texts. An input line is [item_tax_template, qty, price_list_rate,
discount_percentage, rate]; a line result [rate, amount, net_amount,
tax_amount, tax_rate, row_taxes]; a breakdown group [label, rate, taxable,
tax]; a tax row share [label, account_head, row, rate, taxable, tax].
`parts` is there when the cart has batches.

    python3 make_invoice_vectors.py [count] [seed]
"""
import decimal
import json
import os
import random
import sys
from decimal import Decimal as D
from fractions import Fraction

# Sums and products are exact at this precision for the carts made here.
decimal.setcontext(decimal.Context(prec=80, rounding=decimal.ROUND_HALF_EVEN, Emin=-999, Emax=999))
# Quotients: 28 significant digits, never more than 28 places.
QUOTIENT = decimal.Context(prec=28, rounding=decimal.ROUND_HALF_EVEN)

ZERO = D(0)
ONE = D(1)
HUNDRED = D(100)


def div(a, b):
    q = QUOTIENT.divide(a, b)
    if q.as_tuple().exponent < -28:
        q = D(round(Fraction(a) / Fraction(b) * 10**28)).scaleb(-28)
    return q


def rnd(x, p):
    return x.quantize(D(1).scaleb(-p))


def text(x):
    return format(x, 'f')


# Unicode White_Space.
SPACES = set(map(chr, [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                       0x2028, 0x2029, 0x202F, 0x205F, 0x3000]))


def trim(s):
    a, b = 0, len(s)
    while a < b and s[a] in SPACES:
        a += 1
    while b > a and s[b - 1] in SPACES:
        b -= 1
    return s[a:b]


def words(s):
    out, cur = [], ''
    for ch in s:
        if ch in SPACES:
            if cur:
                out.append(cur)
            cur = ''
        else:
            cur += ch
    if cur:
        out.append(cur)
    return out


def stem(s):
    kept = []
    for w in words(s):
        if w == '-' or any(c in '0123456789%@' for c in w):
            break
        kept.append(w)
    return ' '.join(kept)


def rate_text(rate):
    return text(rate.normalize()) if rate != 0 else '0'


def label(name, rate):
    name = trim(name)
    return f'{name} {rate_text(rate)}%' if name else f'{rate_text(rate)}%'


def label_base(taxes):
    for row in taxes:
        for name in (row['description'], row['account_head']):
            if stem(name):
                return stem(name)
    return ''


def row_label(row, rate):
    desc = trim(row['description'])
    if rate == row['rate'] and desc:
        return desc
    return label(stem(desc) or stem(row['account_head']), rate)


def rates_for(ctx, template):
    over = ctx['item_rates'].get(template) if template is not None else None
    return [over[r['account_head']] if over is not None and r['account_head'] in over else r['rate']
            for r in ctx['taxes']]


def price(ctx, line):
    p = ctx['precision']
    rates = rates_for(ctx, line['item_tax_template'])
    incl_flags = [r['included_in_print_rate'] for r in ctx['taxes']]
    inclusive = sum((r for r, f in zip(rates, incl_flags) if f), ZERO)
    base = line['rate'] if line['rate'] is not None else line['price_list_rate']
    if line['discount_percentage'] != 0:
        base = base * (ONE - line['discount_percentage'] / HUNDRED)
    rate = rnd(base, p)
    amount = rnd(line['qty'] * rate, p)
    net = rnd(div(amount, ONE + inclusive / HUNDRED), p) if inclusive != 0 else amount
    row_taxes = [net * r / HUNDRED for r in rates]
    exclusive = sum((t for t, f in zip(row_taxes, incl_flags) if not f), ZERO)
    return rates, {
        'row_taxes': row_taxes, 'rate': rate, 'amount': amount, 'net_amount': net,
        'tax_amount': (amount - net) + rnd(exclusive, p), 'tax_rate': sum(rates, ZERO),
    }


def add_largest(entries, rest):
    """Adds rest to the entry of largest absolute tax, the last among equals."""
    if rest == 0:
        return
    best = None
    for e in entries:
        if best is None or abs(e['tax']) >= abs(best['tax']):
            best = e
    best['tax'] += rest


def invoice(ctx, lines):
    p = ctx['precision']
    taxes = ctx['taxes']
    n = len(taxes)
    out_lines, sums = [], [ZERO] * n
    groups = [dict() for _ in range(n)]
    by_rate = {}
    total_qty = total = net_total = ZERO
    for line in lines:
        rates, lt = price(ctx, line)
        for i in range(n):
            sums[i] += lt['row_taxes'][i]
            g = groups[i].setdefault(rates[i], [ZERO, ZERO])
            g[0] += lt['net_amount']
            g[1] += lt['row_taxes'][i]
        g = by_rate.setdefault(lt['tax_rate'], [ZERO, ZERO])
        g[0] += lt['net_amount']
        g[1] += lt['tax_amount']
        total_qty += line['qty']
        total += lt['amount']
        net_total += lt['net_amount']
        out_lines.append(lt)
    row_totals = [rnd(s, p) for s in sums]
    total_taxes = sum(row_totals, ZERO)
    grand = net_total + total_taxes
    if any(r['included_in_print_rate'] for r in taxes):
        d = total + sum((t for t, r in zip(row_totals, taxes) if not r['included_in_print_rate']), ZERO) - grand
        if abs(d) <= 5 * D(1).scaleb(-p):
            grand += d
    if ctx['disable_rounded_total']:
        rounded, adjustment = grand, ZERO
    else:
        u = ctx['rounding_unit'] if ctx['rounding_unit'] > 0 else ONE
        rounded = rnd(rnd(div(grand, u), 0) * u, p)
        adjustment = rounded - grand
    base = label_base(taxes)
    breakdown = [{'label': label(base, r), 'rate': r.normalize(), 'taxable': g[0], 'tax': g[1]}
                 for r, g in sorted(by_rate.items())]
    add_largest(breakdown, total_taxes - sum((b['tax'] for b in breakdown), ZERO))
    tax_rows = []
    for i, row in enumerate(taxes):
        shares = [{'label': row_label(row, r), 'account_head': row['account_head'], 'row': i, 'rate': r.normalize(),
                   'taxable': g[0], 'tax': rnd(g[1], p)} for r, g in sorted(groups[i].items())]
        add_largest(shares, row_totals[i] - sum((s['tax'] for s in shares), ZERO))
        tax_rows += shares
    return {
        'lines': out_lines, 'row_totals': row_totals, 'breakdown': breakdown, 'tax_rows': tax_rows,
        'total_qty': total_qty, 'total': total, 'net_total': net_total, 'total_taxes': total_taxes,
        'grand_total': grand, 'rounding_adjustment': adjustment, 'rounded_total': rounded,
    }


def split_invoice(ctx, lines, batches):
    parts, owner = [], []
    for k, line in enumerate(lines):
        qtys = batches[k] if k < len(batches) else []
        for q in (qtys if len(qtys) >= 2 else [line['qty']]):
            parts.append(dict(line, qty=q))
            owner.append(k)
    inv = invoice(ctx, parts)
    per_line = [[lt for lt, o in zip(inv['lines'], owner) if o == k] for k in range(len(lines))]
    merged = []
    for own in per_line:
        m = dict(own[0], row_taxes=list(own[0]['row_taxes']))
        for lt in own[1:]:
            for key in ('amount', 'net_amount', 'tax_amount'):
                m[key] += lt[key]
            m['row_taxes'] = [a + b for a, b in zip(m['row_taxes'], lt['row_taxes'])]
        merged.append(m)
    return dict(inv, lines=merged, parts=per_line)


def due_at(ctx, lines, batches, rates):
    repriced = [dict(line, discount_percentage=ZERO, rate=r) for line, r in zip(lines, rates)]
    return split_invoice(ctx, repriced, batches)['rounded_total']


def bill_discount(ctx, lines, batches, discount):
    p = ctx['precision']
    unit = D(1).scaleb(-p)
    inv = split_invoice(ctx, lines, batches)
    old = [m['rate'] for m in inv['lines']]
    if discount <= 0:
        return {'rates': old}
    if discount > inv['rounded_total']:
        return {'error': 'discount_too_large'}
    target = inv['rounded_total'] - discount
    amount = [m['amount'] for m in inv['lines']]
    eligible = [k for k, line in enumerate(lines) if line['qty'] > 0 and amount[k] > 0]
    if not eligible:
        return {'error': 'discount_too_large'}
    eligible.sort(key=lambda k: (-amount[k], k))
    whole = sum((amount[k] for k in eligible), ZERO)
    share = {k: rnd(div(discount * amount[k], whole), p) for k in eligible[1:]}
    share[eligible[0]] = discount - sum(share.values(), ZERO)
    factor = []
    for line in lines:
        rates = rates_for(ctx, line['item_tax_template'])
        factor.append(ONE + sum((r for r, row in zip(rates, ctx['taxes']) if not row['included_in_print_rate']),
                                ZERO) / HUNDRED)
    new = list(old)
    for k in eligible:
        r = rnd(div(amount[k] - div(share[k], factor[k]), lines[k]['qty']), p)
        if r < 0:
            return {'error': 'line_too_small', 'line': k}
        new[k] = min(r, old[k])

    def better(d, than):
        return abs(d) < abs(than) or (abs(d) == abs(than) and d >= 0 and than < 0)

    for _ in range(4):
        diff = due_at(ctx, lines, batches, new) - target
        if diff == 0:
            break
        best = None
        for k in eligible[:8]:
            centre = rnd(new[k] - div(diff, lines[k]['qty'] * factor[k]), p)
            for w in (-2, -1, 0, 1, 2):
                c = centre + w * unit
                if c < 0 or c > old[k] or c == new[k]:
                    continue
                trial = list(new)
                trial[k] = c
                d = due_at(ctx, lines, batches, trial) - target
                if best is None or better(d, best[2]):
                    best = (k, c, d)
            if best is not None and best[2] == 0:
                break
        if best is None or not better(best[2], diff):
            break
        new[best[0]] = best[1]
    return {'rates': new}


# Descriptions and account heads as outlets write them.
ROWS = [
    ('VAT 15% - SHOP', 'VAT - S', '15'),
    ('Output Tax - SHOP', 'Output Tax - S', '7.5'),
    ('', 'Sales Tax 5% - HQ', '5'),
    ('15% VAT', 'Service Charge - HQ', '10'),
    ('  City\u00a0levy @ 2.5 ', 'City Levy - HQ', '2.5'),
    ('Tourism tax', 'Tourism - S', '14.975'),
    ('GST', 'GST - S', '0'),
    ('VAT 15.0%', 'VAT 15 - S', '15.0'),
]
RATES = ['0', '5', '7.5', '10', '12.5', '14.975', '15', '15.0', '16', '20']
TEMPLATES = ['Reduced', 'Zero rated', 'Ghost', 'Mixed ', 'Mixed', 'Unknown']
UNITS = {0: ['0', '1', '5', '10', '50'], 1: ['0', '0.1', '0.5', '1'], 2: ['0', '0.01', '0.05', '0.1', '0.25', '1', '-1'],
         3: ['0', '0.001', '0.005', '0.05', '0.25'], 4: ['0', '0.0001', '0.005'], 6: ['0', '0.000001', '0.01']}


def money(rng, places, top):
    return D(rng.randint(0, top * 10**places)).scaleb(-places)


def make_context(rng):
    p = rng.choices([2, 3, 0, 1, 4, 6], weights=[60, 14, 10, 6, 5, 5])[0]
    taxes = []
    for desc, head, rate in rng.sample(ROWS, rng.choices([0, 1, 2, 3], weights=[8, 45, 35, 12])[0]):
        taxes.append({'account_head': head, 'description': desc,
                      'rate': D(rng.choice(RATES) if rng.random() < 0.3 else rate),
                      'included_in_print_rate': rng.random() < 0.5})
    heads = [t['account_head'] for t in taxes]
    item_rates = {'Ghost': {'Nowhere - X': D('9')}}
    if heads:
        item_rates['Reduced'] = {heads[0]: D('5')}
        item_rates['Zero rated'] = {h: D('0') for h in heads[:2]}
    if len(heads) > 1:
        item_rates['Mixed '] = {heads[1]: D('7.50'), 'Nowhere - X': D('3')}
    return {'taxes': taxes, 'item_rates': item_rates, 'rounding_unit': D(rng.choice(UNITS[p])), 'precision': p,
            'disable_rounded_total': rng.random() < 0.1}


def make_line(rng):
    kind = rng.random()
    if kind < 0.7:
        qty = D(rng.randint(1, 5))
    elif kind < 0.85:
        qty = rng.choice([D('0.5'), D('1.25'), D('0.333'), D('2.75')])
    elif kind < 0.95:
        qty = D(-rng.randint(1, 3))
    else:
        qty = ZERO
    places = rng.choice([0, 1, 2, 2, 2, 3, 4])
    return {
        'item_tax_template': rng.choice(TEMPLATES) if rng.random() < 0.35 else None,
        'qty': qty,
        'price_list_rate': money(rng, places, 120),
        'discount_percentage': D(rng.choice(['10', '12.5', '33.33', '50', '100', '7.125'])) if rng.random() < 0.35 else ZERO,
        'rate': money(rng, rng.choice([0, 2, 3]), 90) if rng.random() < 0.25 else None,
    }


def make_batches(rng, lines):
    batches = []
    for line in lines[:rng.randint(0, len(lines))]:
        shape = rng.random()
        if shape < 0.5 and line['qty'] > 1 and line['qty'] == int(line['qty']):
            cut = rng.randint(1, int(line['qty']) - 1)
            batches.append([D(cut), line['qty'] - cut])
        elif shape < 0.7:
            batches.append([rng.choice([D('0.5'), D('1'), D('2')]) for _ in range(rng.randint(2, 3))])
        elif shape < 0.85:
            batches.append([line['qty'] + 1])  # a single batch keeps the line's own qty
        else:
            batches.append([])
    return batches


def make_discount(rng, ctx, due):
    unit = D(1).scaleb(-ctx['precision'])
    if due <= 0:
        return rng.choice([ZERO, ONE])
    return rng.choice([ZERO, -unit, due, due + unit, rnd(due * D(rng.randint(1, 99)) / HUNDRED, ctx['precision']),
                       rnd(due * D(rng.randint(1, 30)) / HUNDRED, ctx['precision']), unit])


def as_json(x):
    if isinstance(x, D):
        return text(x)
    if isinstance(x, dict):
        return {k: as_json(v) for k, v in x.items()}
    if isinstance(x, (list, tuple)):
        return [as_json(v) for v in x]
    return x


# Lines and results are written positionally to keep the file small.
def input_row(line):
    return [line['item_tax_template'], line['qty'], line['price_list_rate'], line['discount_percentage'], line['rate']]


def line_row(lt):
    return [lt['rate'], lt['amount'], lt['net_amount'], lt['tax_amount'], lt['tax_rate'], lt['row_taxes']]


def positional(expected):
    out = dict(expected)
    out['lines'] = [line_row(lt) for lt in expected['lines']]
    if 'parts' in expected:
        out['parts'] = [[line_row(lt) for lt in own] for own in expected['parts']]
    out['breakdown'] = [[b['label'], b['rate'], b['taxable'], b['tax']] for b in expected['breakdown']]
    out['tax_rows'] = [[s['label'], s['account_head'], s['row'], s['rate'], s['taxable'], s['tax']]
                       for s in expected['tax_rows']]
    return out


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 20261221)
    cases = []
    for _ in range(count):
        ctx = make_context(rng)
        lines = [make_line(rng) for _ in range(rng.choices([0, 1, 2, 3, 5, 8], weights=[2, 20, 25, 25, 18, 10])[0])]
        batches = make_batches(rng, lines) if rng.random() < 0.25 else []
        expected = split_invoice(ctx, lines, batches) if batches else invoice(ctx, lines)
        discount = make_discount(rng, ctx, expected['rounded_total'])
        expected['bill_discount'] = bill_discount(ctx, lines, batches, discount)
        cases.append({'context': ctx, 'lines': [input_row(line) for line in lines], 'batches': batches, 'discount': discount,
                      'expected': positional(expected)})
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'invoice_vectors.json')
    with open(path, 'w', encoding='utf-8') as f:
        json.dump(as_json({'cases': cases}), f, ensure_ascii=False, separators=(',', ':'))
        f.write('\n')


if __name__ == '__main__':
    main()
