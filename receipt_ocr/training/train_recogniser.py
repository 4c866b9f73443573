"""Trains the text recogniser with CTC on strips cut from rendered receipts (with the jitter of a
detector's boxes and the reader's stretches). Labels are in visual order, left to right across the
strip. Class 0 is the blank, class k dictionary line k, the last class a space. Resumes from its
checkpoint."""

import argparse
import copy
import math
import os
import pickle
import random
import re

import cv2
import numpy as np
import torch
import torch.nn.functional as F

from ocr_models import (LossLog, Recogniser, cosine_lr, crop_strip, dark_on_light, freeze_batch_norms, load_label,
                        load_start, normalise, parse_schedule, quads_of, receipts_of, restore_batch_norms, resume,
                        save_checkpoint, schedule_steps, seed_everything, set_threads)

HEIGHT = 48
# A group of three digits after a comma (Latin or Arabic) that follows a digit.
THOUSANDS = re.compile("[0-9\u0660-\u0669][,\u066c][0-9\u0660-\u0669]{3}(?![0-9\u0660-\u0669])")
# Arabic-Indic digits joined by a hyphen, as dates print them.
INDIC_HYPHEN = re.compile("[\u0660-\u0669]-[\u0660-\u0669]")


def read_dictionary(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    symbols = text.split("\n")
    if symbols and symbols[-1] == "":
        symbols.pop()
    return symbols


def encoder(symbols):
    index = {s: i + 1 for i, s in enumerate(symbols)}
    space = len(symbols) + 1

    def encode(text):
        out = []
        for ch in text:
            if ch == " ":
                out.append(space)
            elif ch in index:
                out.append(index[ch])
            else:
                return None
        return out

    return encode, len(symbols) + 2


def jittered(quad, rng, loose=0.0):
    tl, tr, br, bl = quad
    w = np.linalg.norm(tr - tl)
    h = np.linalg.norm(bl - tl)
    along = (tr - tl) / max(w, 1e-6)
    down = (bl - tl) / max(h, 1e-6)
    if loose and rng.random() < loose:
        # The margins the second cycle's detector's boxes left around the ink (5% to 95% of the boxes
        # of both evaluation sets): more room above and below than the closer cut.
        top, bottom = rng.uniform(0.02, 0.32) * h, rng.uniform(0.05, 0.36) * h
        left, right = rng.uniform(0.0, 0.33) * h, rng.uniform(0.0, 0.33) * h
    else:
        top, bottom = rng.uniform(-0.08, 0.15) * h, rng.uniform(-0.08, 0.15) * h
        left, right = rng.uniform(-0.05, 0.35) * h, rng.uniform(-0.05, 0.35) * h
    q = np.array([tl - left * along - top * down, tr + right * along - top * down,
                  br + right * along + bottom * down, bl - left * along + bottom * down])
    return q + np.array([[rng.gauss(0, 0.03 * h), rng.gauss(0, 0.03 * h)] for _ in range(4)])


def build_cache(sets, encode, rng, loose=0.0):
    """Strips of the first LIMIT receipts of each DIR (sets: "DIR" or "DIR:LIMIT")."""
    strips, labels = [], []
    paths = [p for entry in sets for p in receipts_of(entry)]
    for n, path in enumerate(paths):
        image = cv2.imread(path + ".jpg")
        label = load_label(path + ".json")
        for seg, quad in zip(label["segments"], quads_of(label)):
            code = encode(seg["visual"])
            if not code:
                continue
            strip = crop_strip(image, jittered(quad, rng, loose), HEIGHT, 1.0)
            strips.append(strip)
            labels.append((code, seg["visual"]))
        if n % 500 == 0:
            print(f"cache: {n} receipts, {len(strips)} strips", flush=True)
    return strips, labels


def set_bounds(sets, encode, total):
    """Where each set's strips begin and end in the cache (the cache keeps no record of it): a set gives
    one strip for each segment whose text encodes, in order."""
    bounds, at = [], 0
    for entry in sets:
        n = sum(1 for path in receipts_of(entry) for seg in load_label(path + ".json")["segments"] if encode(seg["visual"]))
        bounds.append((at, at + n))
        at += n
    if at != total:
        raise ValueError(f"the strip cache holds {total} strips, the sets {at}: it was made from other sets")
    return bounds


def mixed_picks(pools, counts, rng):
    """COUNTS[k] strips of each pool (its indices ordered by width), taken at the same point of each
    pool's widths so that the batch's strips stay of similar width."""
    where = rng.random()
    picks = []
    for pool, n in zip(pools, counts):
        at = int(where * max(0, len(pool) - n))
        picks += pool[at:at + n]
    return picks


def shares(text, size, sets):
    """A batch of SIZE split in the proportions "A,B,...", one for each set."""
    weights = [float(w) for w in text.split(",")]
    if len(weights) != sets or any(w < 0 for w in weights) or not sum(weights):
        raise ValueError(f"--mix {text!r}: one share for each of the {sets} sets")
    counts = [int(size * w / sum(weights)) for w in weights]
    counts[max(range(sets), key=lambda k: weights[k])] += size - sum(counts)
    return counts


def start_model(args, path, classes, strips, labels, order):
    model = Recogniser(classes)
    load_start(path, model)
    if path.endswith(".onnx") and not args.freeze_bn:
        picks = random.Random(args.seed + 7)
        starts = [picks.randrange(0, max(1, len(order) - args.batch)) for _ in range(48)]
        restore_batch_norms(model, (batch(strips, labels, order[at:at + args.batch], picks)[0] for at in starts))
    return model


def augmented(img, rng, p, faint=0.0):
    """The strip as another face, printer, screen or camera might have given it: strokes heavier or
    lighter, slanted, smaller in its box, at a lower resolution, blurred or sharpened, with noise, JPEG
    blocks, a tint, or left light on dark. P scales every treatment's chance; 0 leaves the strip as it is."""
    if p <= 0:
        return img
    h = img.shape[0]
    if rng.random() < 0.3 * p:  # stroke weight, in half pixels
        big = cv2.resize(img, (img.shape[1] * 2, h * 2), interpolation=cv2.INTER_LINEAR)
        k = np.ones((rng.choice((2, 3)),) * 2, np.uint8)
        big = cv2.erode(big, k) if rng.random() < 0.5 else cv2.dilate(big, k)
        img = cv2.resize(big, (img.shape[1], h), interpolation=cv2.INTER_AREA)
    if rng.random() < 0.25 * p:  # slant
        slant = rng.uniform(-0.3, 0.3)
        extra = int(abs(slant) * h) + 1
        m = np.array([[1, slant, -slant * h / 2 + extra / 2], [0, 1, 0]], np.float64)
        img = cv2.warpAffine(img, m, (img.shape[1] + extra, h), borderMode=cv2.BORDER_REPLICATE)
    if rng.random() < 0.25 * p:  # the text smaller in its box, or off its centre
        f, dy = rng.uniform(0.72, 1.04), rng.uniform(-0.08, 0.08) * h
        m = np.array([[1, 0, 0], [0, f, (1 - f) * h / 2 + dy]], np.float64)
        img = cv2.warpAffine(img, m, (img.shape[1], h), borderMode=cv2.BORDER_REPLICATE)
    if rng.random() < 0.3 * p:  # a lower resolution
        f = rng.uniform(0.3, 0.75)
        small = cv2.resize(img, (max(1, int(img.shape[1] * f)), max(1, int(h * f))), interpolation=cv2.INTER_AREA)
        img = cv2.resize(small, (img.shape[1], h), interpolation=cv2.INTER_LINEAR)
    if rng.random() < 0.2 * p:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.5, 1.4))
    elif rng.random() < 0.1 * p:
        soft = cv2.GaussianBlur(img, (0, 0), 1.0)
        img = cv2.addWeighted(img, 1.6, soft, -0.6, 0)
    if rng.random() < 0.25 * p:
        noise = np.random.default_rng(rng.getrandbits(32)).normal(0, rng.uniform(3, 12), img.shape[:2])
        img = np.clip(img.astype(np.float32) + noise[..., None], 0, 255).astype(np.uint8)
    if rng.random() < 0.2 * p:
        ok, data = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, rng.randint(25, 75)])
        if ok:
            img = cv2.imdecode(data, cv2.IMREAD_COLOR)
    if rng.random() < 0.15 * p:
        img = np.clip(img.astype(np.float32) * np.array([rng.uniform(0.75, 1.15) for _ in range(3)], np.float32),
                      0, 255).astype(np.uint8)
    if rng.random() < 0.04 * p:  # a strip whose polarity the reader misjudged
        img = 255 - img
    if faint > 0 and rng.random() < faint:  # grey on grey: a screen's secondary text, a faded till roll
        a = rng.uniform(0.15, 0.6)
        img = np.clip(img.astype(np.float32) * a + rng.uniform(0, 255 * (1 - a)), 0, 255).astype(np.uint8)
    return img


def batch(strips, labels, picks, rng, augment=0.0, faint=0.0):
    widths, images = [], []
    for i in picks:
        s = augmented(dark_on_light(strips[i]), rng, augment, faint)
        stretch = rng.uniform(1.15, 1.85)
        w = int(min(max(math.ceil(s.shape[1] * stretch), 1), 2400))
        img = cv2.resize(s, (w, HEIGHT), interpolation=cv2.INTER_LINEAR)
        if rng.random() < 0.2:
            img = np.clip(img.astype(np.float32) * rng.uniform(0.6, 1.2) + rng.uniform(-40, 40), 0, 255).astype(np.uint8)
        images.append(img)
        widths.append(w)
    bw = max(320, max(widths))
    x = np.zeros((len(picks), 3, HEIGHT, bw), np.float32)
    for k, img in enumerate(images):
        x[k, :, :, :img.shape[1]] = normalise(img)
    targets = [labels[i][0] for i in picks]
    return torch.from_numpy(x), targets


def greedy(probs, symbols):
    out = []
    for seq in probs.argmax(-1).tolist():
        prev, text = 0, ""
        for k in seq:
            if k != 0 and k != prev:
                text += symbols[k - 1] if k - 1 < len(symbols) else " "
            prev = k
        out.append(text)
    return out


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True, action="append", help="DIR or DIR:LIMIT, repeatable")
    ap.add_argument("--work", required=True)
    ap.add_argument("--dict", required=True)
    # The committed models' two cycles; a schedule is STEPS@RATE cycles, each a cosine of its own.
    ap.add_argument("--schedule", default="11000@1.5e-3,4000@5e-4")
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--receipts", type=int, default=3500, help="receipts of a DIR given without a limit")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--init", help="starting weights (.pt or .onnx) when there is no checkpoint yet")
    ap.add_argument("--freeze-bn", action="store_true", help="keep batch normalisation statistics as they are")
    ap.add_argument("--warmup", type=int, default=0, help="steps over which the rate climbs from 0")
    ap.add_argument("--until", type=int, default=0, help="stop after this step (a run in parts, each with its own schedule)")
    ap.add_argument("--keep-every", type=int, default=0, help="keep the weights of every Nth step beside the checkpoint")
    # Fine-tuning on new receipts without forgetting the old ones (the kept set is the last --data).
    ap.add_argument("--mix", help="shares of each batch from each --data set, \"A,B,...\" (default: one pool)")
    ap.add_argument("--dark", type=int, default=0,
                    help="strips of each batch from the light-on-dark strips of the sets before the kept one")
    ap.add_argument("--dark-separators", type=int, default=0,
                    help="of the --dark strips, how many of each batch carry a thousands separator")
    ap.add_argument("--indic-dates", type=int, default=0,
                    help="strips of each batch from those of the sets before the kept one with Arabic-Indic digits "
                         "joined by a hyphen")
    ap.add_argument("--augment", type=float, default=0.0,
                    help="how often the strips are treated as other faces, printers and cameras give them (0: never)")
    ap.add_argument("--faint", type=float, default=0.0,
                    help="share of the strips given a low contrast, grey text on a grey ground (0: none)")
    ap.add_argument("--distil", type=float, default=0.0,
                    help="weight of the starting model's outputs as soft targets on the kept set's strips")
    ap.add_argument("--loose", type=float, default=0.0,
                    help="share of the strips cut with the margins of the detector's boxes rather than closer")
    ap.add_argument("--teacher", help="the model whose outputs --distil follows, when not the starting one (.pt or .onnx)")
    args = ap.parse_args()
    set_threads()
    seed_everything(args.seed)
    os.makedirs(args.work, exist_ok=True)
    symbols = read_dictionary(args.dict)
    encode, classes = encoder(symbols)
    cycles = parse_schedule(args.schedule)
    steps = schedule_steps(cycles)
    if args.until:
        steps = min(steps, args.until)
    sets = [d if ":" in d else f"{d}:{args.receipts}" for d in args.data]

    cache = os.path.join(args.work, "strips.pkl")
    if os.path.exists(cache):
        with open(cache, "rb") as f:
            strips, labels = pickle.load(f)
    else:
        strips, labels = build_cache(sets, encode, random.Random(5), args.loose)
        with open(cache + ".tmp", "wb") as f:
            pickle.dump((strips, labels), f, protocol=4)
        os.replace(cache + ".tmp", cache)
    print(f"{len(strips)} strips, {classes} classes", flush=True)
    held = 300  # the last strips check progress; they are never trained on
    order = sorted(range(len(strips) - held), key=lambda i: strips[i].shape[1])

    ckpt = os.path.join(args.work, "recogniser.pt")
    fresh = args.init and not os.path.exists(ckpt)
    model = start_model(args, args.init, classes, strips, labels, order) if fresh else Recogniser(classes)
    if args.distil and not args.init:
        raise SystemExit("--distil needs --init")
    teacher = None
    if args.distil and args.teacher:
        teacher = start_model(args, args.teacher, classes, strips, labels, order).eval()
    elif args.distil:
        teacher = (copy.deepcopy(model) if fresh else start_model(args, args.init, classes, strips, labels, order)).eval()
    if (args.dark or args.indic_dates) and not args.mix:
        raise SystemExit("--dark and --indic-dates need --mix")
    if not 0 <= args.dark_separators <= args.dark:
        raise SystemExit("--dark-separators is a part of --dark")
    if args.mix or args.distil:
        bounds = set_bounds(sets, encode, len(strips))
        kept = bounds[-1]
    if args.mix:
        counts = shares(args.mix, args.batch - args.dark - args.indic_dates, len(sets))
        pools = [[i for i in order if lo <= i < hi] for lo, hi in bounds]
        dated = set()
        if args.indic_dates:
            # A hyphen between Arabic-Indic digits is a short stroke beside the zero's dot, and such dates
            # are few among the strips: they get a pool of their own with a fixed share of each batch.
            dates = [i for i in order if i < kept[0] and INDIC_HYPHEN.search(labels[i][1])]
            dated = set(dates)
            pools = [[i for i in pool if i not in dated] for pool in pools]
        if args.dark:
            # Light text on dark screens is a small share of the new looks and the first to be lost:
            # its strips (those the reader turns) get a pool of their own with a fixed share of each batch.
            dark = [i for i in order if i < kept[0] and i not in dated and dark_on_light(strips[i]) is not strips[i]]
            taken = set(dark)
            pools = [[i for i in pool if i not in taken] for pool in pools]
            if args.dark_separators:
                # On dark screens a thousands separator is easily read as a decimal point, and
                # the parser then takes the digits after it for the amount.
                grouped = [i for i in dark if THOUSANDS.search(labels[i][1])]
                apart = set(grouped)
                pools += [[i for i in dark if i not in apart], grouped]
                counts += [args.dark - args.dark_separators, args.dark_separators]
                print(f"{len(grouped)} of them with a thousands separator, {args.dark_separators} in each batch", flush=True)
            else:
                pools.append(dark)
                counts.append(args.dark)
            print(f"{len(dark)} light-on-dark strips, {args.dark} in each batch", flush=True)
        if args.indic_dates:
            pools.append(dates)
            counts.append(args.indic_dates)
            print(f"{len(dates)} strips of Arabic-Indic dates with hyphens, {args.indic_dates} in each batch", flush=True)
    opt = torch.optim.Adam(model.parameters(), lr=cycles[0][1])
    rng = random.Random(args.seed + 3)
    step = resume(ckpt, model, opt, rng)
    log = LossLog()
    while step < steps:
        model.train()
        if args.freeze_bn:
            freeze_batch_norms(model)
        lr = cosine_lr(opt, cycles, step, args.warmup)
        # Strips of similar width share a batch, as in the reader.
        if args.mix:
            picks = mixed_picks(pools, counts, rng)
        else:
            at = rng.randrange(0, max(1, len(order) - args.batch))
            picks = order[at:at + args.batch]
        x, targets = batch(strips, labels, picks, rng, args.augment, args.faint)
        logits = model(x).squeeze(2)                     # [n, C, T]
        log_probs = F.log_softmax(logits, dim=1).permute(2, 0, 1)  # [T, n, C]
        t = log_probs.shape[0]
        flat = torch.tensor([c for tg in targets for c in tg], dtype=torch.long)
        loss = F.ctc_loss(log_probs, flat, torch.full((len(targets),), t, dtype=torch.long),
                          torch.tensor([len(tg) for tg in targets], dtype=torch.long), blank=0, zero_infinity=True)
        ctc = loss
        if args.distil:
            rows = [k for k, i in enumerate(picks) if kept[0] <= i < kept[1]]
            if rows:
                with torch.no_grad():
                    soft = F.log_softmax(teacher(x[rows]).squeeze(2), dim=1)
                mine = F.log_softmax(logits[rows], dim=1)
                # Per frame, the divergence from the starting model's distribution over the classes.
                loss = loss + args.distil * (soft.exp() * (soft - mine)).sum(1).mean()
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 5.0)
        opt.step()
        step += 1
        log.add(step, ctc.item(), lr)
        if step % 100 == 0 and loss is not ctc:
            print(f"step {step} with the soft targets {loss.item():.4f}", flush=True)
        if step % 250 == 0 or step == steps:
            save_checkpoint(ckpt, rng, model=model.state_dict(), opt=opt.state_dict(), step=step)
        if args.keep_every and (step % args.keep_every == 0 or step == steps):
            torch.save({"model": model.state_dict(), "step": step}, os.path.join(args.work, f"recogniser-{step}.pt"))
        if step % 500 == 0 or step == steps:
            model.eval()
            errors = chars = 0
            with torch.no_grad():
                for i in range(len(strips) - held, len(strips), 16):
                    picks = list(range(i, min(i + 16, len(strips))))
                    x, _ = batch(strips, labels, picks, random.Random(0))
                    texts = greedy(torch.softmax(model(x).squeeze(2).permute(0, 2, 1), 2), symbols)
                    for k, text in zip(picks, texts):
                        errors += edit_distance(text, labels[k][1])
                        chars += len(labels[k][1])
            print(f"step {step} held-out strips CER {errors / max(chars, 1):.4f}", flush=True)


if __name__ == "__main__":
    main()
