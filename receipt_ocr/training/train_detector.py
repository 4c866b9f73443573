"""Trains the text detector on rendered receipts: the target marks each text box's core, shrunk so
that the reader's growth (1.6 x area / perimeter on every side) gives the box back. The found region is
wider than the target by the polygon's edge pixels, the reader's dilation and the threshold on a soft
map; --core-margin shrinks the target by that much more. Resumes from its checkpoint."""

import argparse
import os
import random

import cv2
import numpy as np
import torch
import torch.nn.functional as F

from ocr_models import (Detector, LossLog, core_offset, cosine_lr, freeze_batch_norms, input_scale, load_label,
                        load_start, normalise, parse_schedule, quads_of, receipts_of, resume, save_checkpoint,
                        schedule_steps, seed_everything, set_threads)

CROP = 416


def core(quad, margin=0.0):
    tl, tr, br, bl = quad
    w = max(np.linalg.norm(tr - tl), np.linalg.norm(br - bl))
    h = max(np.linalg.norm(bl - tl), np.linalg.norm(br - tr))
    d = core_offset(w, h) + margin
    along_top, along_bottom = (tr - tl) / max(np.linalg.norm(tr - tl), 1e-6), (br - bl) / max(np.linalg.norm(br - bl), 1e-6)
    down_left, down_right = (bl - tl) / max(np.linalg.norm(bl - tl), 1e-6), (br - tr) / max(np.linalg.norm(br - tr), 1e-6)
    return np.array([tl + d * along_top + d * down_left, tr - d * along_top + d * down_right,
                     br - d * along_bottom - d * down_right, bl + d * along_bottom - d * down_left])


def sample(path, rng, margin=0.0):
    image = cv2.imread(path + ".jpg")
    label = load_label(path + ".json")
    h, w = image.shape[:2]
    s = input_scale(w, h) * rng.uniform(0.6, 1.35)
    image = cv2.resize(image, (max(1, round(w * s)), max(1, round(h * s))), interpolation=cv2.INTER_LINEAR)
    h, w = image.shape[:2]
    x0 = rng.randint(0, max(0, w - CROP))
    y0 = rng.randint(0, max(0, h - CROP))
    crop = np.full((CROP, CROP, 3), rng.randint(0, 255), np.uint8)
    part = image[y0:y0 + CROP, x0:x0 + CROP]
    crop[:part.shape[0], :part.shape[1]] = part
    target = np.zeros((CROP, CROP), np.float32)
    for q in quads_of(label):
        # The margin is in input pixels: what the filled polygon's edge pixels and the reader's dilation add.
        c = (core(q, margin / s) * s - np.array([x0, y0])).round().astype(np.int32)
        cv2.fillPoly(target, [c], 1.0)
    if rng.random() < 0.3:  # contrast and brightness
        crop = np.clip(crop.astype(np.float32) * rng.uniform(0.7, 1.2) + rng.uniform(-30, 30), 0, 255).astype(np.uint8)
    return normalise(crop), target


def loss_fn(logits, target):
    prob = torch.sigmoid(logits)
    bce = F.binary_cross_entropy_with_logits(logits, target, reduction="none")
    pos = target > 0.5
    n_pos = int(pos.sum())
    n_neg = min(int((~pos).sum()), max(3 * n_pos, 1000))
    neg_loss = torch.topk(bce[~pos], n_neg).values.mean()
    pos_loss = bce[pos].mean() if n_pos > 0 else bce.new_tensor(0.0)
    dice = 1 - (2 * (prob * target).sum() + 1) / (prob.sum() + target.sum() + 1)
    return pos_loss + neg_loss + dice


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True, action="append", help="DIR or DIR:LIMIT (its first receipts), repeatable")
    ap.add_argument("--work", required=True)
    # The committed models' two cycles; a schedule is STEPS@RATE cycles, each a cosine of its own.
    ap.add_argument("--schedule", default="4500@2e-3,1700@7e-4")
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--init", help="starting weights (.pt or .onnx) when there is no checkpoint yet")
    ap.add_argument("--freeze-bn", action="store_true", help="keep batch normalisation statistics as they are")
    ap.add_argument("--warmup", type=int, default=0, help="steps over which the rate climbs from 0")
    ap.add_argument("--keep-every", type=int, default=0, help="keep the weights of every Nth step beside the checkpoint")
    ap.add_argument("--core-margin", type=float, default=0.0,
                    help="input pixels each core is shrunk by besides the growth's offset")
    args = ap.parse_args()
    set_threads()
    seed_everything(args.seed)
    os.makedirs(args.work, exist_ok=True)
    cycles = parse_schedule(args.schedule)
    steps = schedule_steps(cycles)
    paths = sorted(p for entry in args.data for p in receipts_of(entry))
    model = Detector()
    ckpt = os.path.join(args.work, "detector.pt")
    if args.init and not os.path.exists(ckpt):
        load_start(args.init, model)
    opt = torch.optim.Adam(model.parameters(), lr=cycles[0][1])
    rng = random.Random(args.seed + 11)
    step = resume(ckpt, model, opt, rng)
    model.train()
    if args.freeze_bn:
        freeze_batch_norms(model)
    log = LossLog()
    while step < steps:
        lr = cosine_lr(opt, cycles, step, args.warmup)
        xs, ts = zip(*(sample(rng.choice(paths), rng, args.core_margin) for _ in range(args.batch)))
        x = torch.from_numpy(np.stack(xs))
        t = torch.from_numpy(np.stack(ts))[:, None]
        loss = loss_fn(model(x), t)
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        log.add(step, loss.item(), lr)
        if step % 100 == 0 or step == steps:
            save_checkpoint(ckpt, rng, model=model.state_dict(), opt=opt.state_dict(), step=step)
        if args.keep_every and (step % args.keep_every == 0 or step == steps):
            torch.save({"model": model.state_dict(), "step": step}, os.path.join(args.work, f"detector-{step}.pt"))


if __name__ == "__main__":
    main()
