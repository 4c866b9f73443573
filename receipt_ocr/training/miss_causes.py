"""Where the reader loses a receipt's fields: reads an `ocr_eval --stages` dump and, for every field (amount,
date, reference) that comes out wrong, names the first step that loses it, trying the steps with the truth
in place of each in turn:
  - the parser on the true text;
  - the detector: the detector's boxes given the true text they hold, laid out (a box lost, split, cut off,
    or a line laid out apart from its label);
  - inversion: a strip of the field's line turned to dark on light when its look says otherwise;
  - the recogniser on the true boxes (the value misread, its label misread, or both);
  - the recogniser on the detector's crops only (its box fine, the text read otherwise).
Prints the counts per cause and look, then one line per miss.

  miss_causes.py DUMP [all]     (all: every set in the dump, not only the second set)
"""
import collections
import json
import re
import sys

AR = str.maketrans("٠١٢٣٤٥٦٧٨٩", "0123456789")

def norm(t):
    return t.translate(AR)

def rect(q):
    xs, ys = q[0::2], q[1::2]
    return min(xs), min(ys), max(xs), max(ys)

def inter(a, b):
    ax0, ay0, ax1, ay1 = rect(a); bx0, by0, bx1, by1 = rect(b)
    w, h = min(ax1, bx1) - max(ax0, bx0), min(ay1, by1) - max(ay0, by0)
    return max(0, w) * max(0, h)

def rarea(q):
    x0, y0, x1, y1 = rect(q); return (x1 - x0) * (y1 - y0)

def value_segments(label, field):
    segs = label["segments"]
    out = []
    for k, s in enumerate(segs):
        t = norm(s["text"]).replace("٬", ",").replace("٫", ".")
        flat = re.sub(r"[,\s]", "", t)
        if field == "amount":
            a = label["amount"]
            forms = [f"{a:.2f}"] + ([str(int(a))] if a == int(a) else [])
            if any(re.search(r"(?<![0-9])" + re.escape(f) + r"(?![0-9])", flat) for f in forms):
                out.append(k)
        elif field == "date":
            y, m, d = label["date"].split("-")
            groups = [int(g) for g in re.findall(r"[0-9]+", t)]
            months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
            if re.search(r"(?<![0-9])%d\s+%s\s+%s" % (int(d), months[int(m) - 1], y), t):
                out.append(k)
                continue
            if int(y) in groups and int(m) in groups and int(d) in groups:
                out.append(k)
            elif re.sub(r"[^0-9]", "", t) in (y + m + d, d + m + y):
                out.append(k)
        else:
            if label["reference"] and label["reference"] in re.sub(r"\s", "", t):
                out.append(k)
    if field == "amount" and len(out) > 1:
        # the one on the line of an amount keyword
        keyed = [k for k in out if any(re.search(r"إجمالي|الإجمالي|المبلغ|مبلغ|total|amount|paid", line, re.I)
                                       and segs[k]["text"] in line for line in label["text"].split("\n"))]
        out = keyed or out
    return out

def vis(label, j):
    """The visual order the recogniser reads (Arabic runs reversed, digit and Latin runs kept)."""
    t = label["segments"][j]["text"]
    if not re.search("[\u0600-\u06ff]", t):
        return t
    runs = re.findall(r"[0-9A-Za-z\u0660-\u0669.,:/\-\u066b\u066c]+|[^0-9A-Za-z\u0660-\u0669.,:/\-\u066b\u066c]+", t[::-1])
    return "".join(x[::-1] if re.match(r"[0-9A-Za-z\u0660-\u0669]", x) else x for x in runs)

def label_segments(label, ks):
    """Other segments on the value's line of the true text."""
    segs = label["segments"]
    lines = label["text"].split("\n")
    out = []
    for k in ks:
        for line in lines:
            if segs[k]["text"] in line:
                for j, s in enumerate(segs):
                    if j != k and j not in ks and s["text"] in line and s["text"].strip():
                        out.append(j)
                break
    return sorted(set(out))

def geometry(truth_quad, boxes, all_truth):
    """How the detector caught one true box."""
    ta = rarea(truth_quad)
    hits = []
    for b in boxes:
        i = inter(truth_quad, b)
        if i > 0:
            hits.append((i / ta, i / max(rarea(b), 1e-6), b))
    cover = sum(h[0] for h in hits)
    if cover < 0.3:
        return "missing"
    big = [h for h in hits if h[0] > 0.2 and h[1] > 0.5]
    if len(big) >= 2:
        return "split"
    best = max(hits, key=lambda h: h[0])
    if best[1] < 0.6:
        # does the best box also cover another true box?
        others = [q for q in all_truth if q is not truth_quad and inter(q, best[2]) > 0.3 * rarea(q)]
        return "merged" if others else "too large"
    if best[0] < 0.85:
        return "cut off"
    return "fine"

def main():
    dump = json.load(open(sys.argv[1]))
    extra = sys.argv[2:]
    counts = collections.Counter()
    per_look = collections.defaultdict(collections.Counter)
    detail = []
    for r in dump:
        name = r["name"]
        if "other_receipts" not in name and "all" not in extra:
            continue
        label = json.load(open(name + ".json"))
        look = label.get("look", "paper")
        p = r["right"]
        for field in ("amount", "date", "reference"):
            if p["reader"][field]:
                continue
            quads = [q["quad"] for q in label["segments"]]
            ks = value_segments(label, field)
            ls = label_segments(label, ks)
            tr = r["trueReadings"]
            seg = lambda j: label["segments"][j]["text"]
            if not p["truth"][field]:
                cause, info = "parser on the true text", ""
            elif not p["onBoxesTrueText"][field]:
                geo = [geometry(quads[k], r["boxes"], quads) for k in ks] or ["value not found"]
                lgeo = [geometry(quads[k], r["boxes"], quads) for k in ls]
                g = next((x for x in geo if x != "fine"), None) or next((("label " + x) for x in lgeo if x != "fine"), None)
                if g:
                    cause = "detector: " + g
                else:
                    cause = "layout of the detector's boxes" + ("" if p["laidOut"][field] else " (and of the true ones)")
                reads = [t for k in ks for b, t in zip(r["boxes"], r["boxReadings"]) if inter(quads[k], b) > 0.2 * rarea(quads[k])]
                info = f"value {[seg(k) for k in ks]} boxes read {reads}"
            elif not p["onTrueBoxes"][field]:
                dark = look.startswith("screen-dark")
                wrong_inv = [j for j in ks + ls if r["trueInverted"][j] != dark]
                vbad = any(tr[j] != vis(label, j) for j in ks)
                lbad = any(tr[j] != vis(label, j) for j in ls)
                if wrong_inv:
                    cause = "inversion"
                else:
                    cause = "recogniser: " + ("value and label misread" if vbad and lbad else "value misread" if vbad
                                              else "label misread" if lbad else "other line misread")
                info = "; ".join([f"value {seg(j)!r} read {tr[j]!r}" for j in ks] + [f"label {seg(j)!r} read {tr[j]!r}" for j in ls])
            else:
                cause = "recogniser on the detector's crop"
                reads = [t for k in ks for b, t in zip(r["boxes"], r["boxReadings"]) if inter(quads[k], b) > 0.2 * rarea(quads[k])]
                info = f"value {[seg(k) for k in ks]} boxes read {reads}, on the true box {[tr[k] for k in ks]}"
            detail.append((name[-6:], look, field, cause, info))
            counts[(field, cause)] += 1
            per_look[look][(field, cause)] += 1
    looks = sorted(per_look)
    for field in ("amount", "date", "reference"):
        causes = [(c, n) for (f, c), n in sorted(counts.items(), key=lambda x: -x[1]) if f == field]
        print(f"{field}: {sum(n for _, n in causes)} misses | " + " | ".join(looks))
        for c, n in causes:
            print(f"  {c:55} {n:3} | " + " | ".join(f"{per_look[l][(field, c)]:{len(l)}}" for l in looks))
    print()
    for d in detail:
        print(" | ".join(d))

main()
