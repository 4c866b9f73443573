"""The two models of the receipt reader, built only from operations OpenCV 4.6's dnn runs from ONNX
(convolution, transposed convolution, batch normalisation, ReLU, max pooling, addition, sigmoid,
squeeze, transpose, softmax), and the helpers their training scripts share."""

import glob
import json
import math
import os
import random
import time

import cv2
import numpy as np
import torch
import torch.nn as nn


def cbr(ci, co, k=3, s=1, p=None, d=1):
    k2, d2 = (k, k) if isinstance(k, int) else k, (d, d) if isinstance(d, int) else d
    if p is None:
        p = (k2[0] // 2 * d2[0], k2[1] // 2 * d2[1])
    return nn.Sequential(nn.Conv2d(ci, co, k, s, p, dilation=d, bias=False), nn.BatchNorm2d(co), nn.ReLU(inplace=True))


def up(ci, co):
    return nn.Sequential(nn.ConvTranspose2d(ci, co, 2, 2, bias=False), nn.BatchNorm2d(co), nn.ReLU(inplace=True))


class Detector(nn.Module):
    """A small feature pyramid that marks the shrunk cores of text boxes at full input resolution."""

    def __init__(self, width=32):
        super().__init__()
        self.c1 = cbr(3, 16, s=2)                                  # 1/2
        self.c2 = nn.Sequential(cbr(16, 24, s=2), cbr(24, 24))     # 1/4
        self.c3 = nn.Sequential(cbr(24, 48, s=2), cbr(48, 48))     # 1/8
        self.c4 = nn.Sequential(cbr(48, 96, s=2), cbr(96, 96))     # 1/16
        self.c5 = nn.Sequential(cbr(96, 128, s=2), cbr(128, 128))  # 1/32
        self.l2, self.l3, self.l4, self.l5 = (nn.Conv2d(c, width, 1) for c in (24, 48, 96, 128))
        self.u5, self.u4, self.u3 = up(width, width), up(width, width), up(width, width)
        self.head = nn.Sequential(cbr(width, width), up(width, 16), nn.ConvTranspose2d(16, 1, 2, 2))

    def forward(self, x):
        f2 = self.c2(self.c1(x))
        f3 = self.c3(f2)
        f4 = self.c4(f3)
        f5 = self.c5(f4)
        p4 = self.l4(f4) + self.u5(self.l5(f5))
        p3 = self.l3(f3) + self.u4(p4)
        p2 = self.l2(f2) + self.u3(p3)
        return self.head(p2)  # logits [n, 1, H, W]


class Recogniser(nn.Module):
    """Convolutions only: height 48 folds to 1, width to a quarter; each step scores every class."""

    def __init__(self, classes, width=128):
        super().__init__()
        self.features = nn.Sequential(
            cbr(3, 16), nn.MaxPool2d(2, 2),               # 24 x W/2
            cbr(16, 32), nn.MaxPool2d(2, 2),              # 12 x W/4
            cbr(32, 64), nn.MaxPool2d((2, 1), (2, 1)),    # 6
            cbr(64, 96), cbr(96, 96), nn.MaxPool2d((2, 1), (2, 1)),  # 3
            cbr(96, width, k=(3, 1), p=(0, 0)),           # 1
        )
        # Dilated along the width, so each step sees about 240 input columns: a "0" and a "٥", or a
        # point and a "٠", look alike and are told apart by the digits around them.
        self.sequence = nn.ModuleList(cbr(width, width, k=(1, 5), d=(1, d)) for d in (1, 2, 4, 8))
        self.head = nn.Conv2d(width, classes, 1)

    def forward(self, x):
        f = self.features(x)
        for layer in self.sequence:
            f = f + layer(f)
        return self.head(f)  # logits [n, C, 1, T]


class RecogniserExport(nn.Module):
    def __init__(self, model):
        super().__init__()
        self.model = model

    def forward(self, x):
        # Transposed while still four-dimensional: OpenCV's dnn cannot transpose the squeezed tensor.
        logits = self.model(x).permute(0, 2, 3, 1).squeeze(1)  # [n, T, C]
        return torch.softmax(logits, dim=2)


class DetectorExport(nn.Module):
    def __init__(self, model):
        super().__init__()
        self.model = model

    def forward(self, x):
        return torch.sigmoid(self.model(x))


def normalise(bgr):
    """uint8 BGR image(s) [..., H, W, 3] to the model's planes in -1..1."""
    x = bgr.astype(np.float32) / 127.5 - 1.0
    return np.ascontiguousarray(np.moveaxis(x, -1, -3))


def receipts_of(entry):
    """The receipts of "DIR" or of its first LIMIT ("DIR:LIMIT"), as paths without their extension, in order."""
    folder, _, limit = entry.partition(":")
    return sorted(p[:-5] for p in glob.glob(os.path.join(folder, "*.json")))[:int(limit) if limit else None]


def load_label(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def quads_of(label):
    return [np.array(s["quad"], dtype=np.float64).reshape(4, 2) for s in label["segments"]]


def input_scale(w, h):
    """The detector's input scale for a photo, as the reader computes it."""
    long_side, short_side = max(w, h), min(w, h)
    if long_side > 1280:
        return 1280.0 / long_side
    if short_side >= 736:
        return 1.0
    return min(736.0 / short_side, 1280.0 / long_side)


def core_offset(w, h, growth=1.6):
    """How far to shrink a w x h box so that growing its core by growth x area / perimeter on every
    side gives the box back: 14.4 d^2 - 5.2 (w + h) d + 1.6 w h = 0 (smaller root)."""
    a, b, c = 14.4, -5.2 * (w + h), 1.6 * w * h
    disc = max(b * b - 4 * a * c, 0.0)
    return (-b - math.sqrt(disc)) / (2 * a)


def crop_strip(image, quad, height=48, stretch=1.0):
    """The strip along the quad's top edge, as the reader cuts it, at the given height and stretch."""
    tl, tr, br, bl = quad
    w = max(np.linalg.norm(tr - tl), np.linalg.norm(br - bl))
    h = max(np.linalg.norm(bl - tl), np.linalg.norm(br - tr))
    out_w = int(min(max(math.ceil(w * height / max(h, 1) * stretch), 1), 2400))
    # dst (j, i) -> src = tl + (tr - tl) (j + .5) / out_w + (bl - tl) (i + .5) / height - .5
    ax, ay = (tr - tl) / out_w
    bx, by = (bl - tl) / height
    cx = tl[0] + 0.5 * ax + 0.5 * bx - 0.5
    cy = tl[1] + 0.5 * ay + 0.5 * by - 0.5
    m = np.array([[ax, bx, cx], [ay, by, cy]], dtype=np.float64)
    return cv2.warpAffine(image, m, (out_w, height), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                          borderMode=cv2.BORDER_REPLICATE)


def dark_on_light(bgr, min_contrast=40):
    """The strip inverted when it holds light text on a dark ground, judged on the whole strip as the reader
    did when the committed models were trained (kept so that the script reproduces them). The reader now
    judges square by square, which differs only on strips partly in a shadow."""
    b, g, r = (bgr[..., k].astype(np.int32) for k in range(3))
    lum = np.sort(((299 * r + 587 * g + 114 * b) // 1000).ravel())
    n = lum.size
    dark, median, light = (int(lum[min(n - 1, int(share * n))]) for share in (0.02, 0.5, 0.98))
    if light - dark >= min_contrast and median < (dark + light) // 2:
        return 255 - bgr
    return bgr


def set_threads():
    n = int(os.environ.get("TARVESK_OCR_THREADS", "3"))
    torch.set_num_threads(n)
    cv2.setNumThreads(1)
    return n


def seed_everything(seed):
    """Weights start from the seed: a run on the same data and threads gives the same model."""
    random.seed(seed)
    np.random.seed(seed % 2**32)
    torch.manual_seed(seed)


def save_checkpoint(path, rng, **state):
    tmp = path + ".tmp"
    torch.save(dict(state, rng=rng.getstate(), torch_rng=torch.get_rng_state()), tmp)
    os.replace(tmp, path)


def resume(path, model, opt, rng):
    """Loads the checkpoint when there is one, with the random state it saved, so that a resumed run goes
    on as an uninterrupted one would; returns the step it reached (0 without one)."""
    if not os.path.exists(path):
        return 0
    state = torch.load(path)
    model.load_state_dict(state["model"])
    opt.load_state_dict(state["opt"])
    if "rng" in state:
        rng.setstate(state["rng"])
        torch.set_rng_state(state["torch_rng"])
    print(f"resumed at step {state['step']}", flush=True)
    return state["step"]


def parse_schedule(text):
    """Cycles as "STEPS@RATE,STEPS@RATE": each cycle is a cosine from its own rate, the next one restarting
    from where the last ended (weights and optimiser state carry over)."""
    cycles = []
    for part in text.split(","):
        steps, rate = part.split("@")
        cycles.append((int(steps), float(rate)))
    if not cycles or any(s <= 0 or r <= 0 for s, r in cycles):
        raise ValueError(f"bad schedule {text!r}")
    return cycles


def schedule_steps(cycles):
    return sum(s for s, _ in cycles)


def cosine_lr(opt, cycles, step, warmup=0):
    """The rate at STEP; the first WARMUP steps climb to it linearly (a fine-tuning's fresh optimiser
    knows nothing of the gradients' scale yet, and its first full-rate steps undo what the model knew)."""
    first = 0
    for steps, base in cycles:
        if step < first + steps:
            break
        first += steps
    at = min(step - first, steps)
    lr = base * 0.5 * (1 + math.cos(math.pi * at / steps)) + 1e-5
    if step < warmup:
        lr *= (step + 1) / warmup
    for g in opt.param_groups:
        g["lr"] = lr
    return lr


def freeze_batch_norms(model):
    """Keeps every batch normalisation on its stored statistics (fine-tuning on a new set should not
    move them, nor can weights taken from a folded export carry batch statistics)."""
    for m in model.modules():
        if isinstance(m, nn.BatchNorm2d):
            m.eval()
            for p in m.parameters():
                p.requires_grad_(False)


def restore_batch_norms(model, batches):
    """Weights taken from a folded export leave each normalisation the identity plus a bias, which
    training with batch statistics would break. Gives each normalisation its input's statistics over
    BATCHES and the scale and shift that keep the model's output as it was."""
    norms = [m for m in model.modules() if isinstance(m, nn.BatchNorm2d)]
    sums = {id(m): [0.0, 0.0, 0] for m in norms}

    def measure(module, inputs):
        x = inputs[0].detach().double()
        acc = sums[id(module)]
        acc[0] = acc[0] + x.sum(dim=(0, 2, 3))
        acc[1] = acc[1] + (x * x).sum(dim=(0, 2, 3))
        acc[2] += x.numel() // x.shape[1]

    hooks = [m.register_forward_pre_hook(measure) for m in norms]
    model.eval()
    with torch.no_grad():
        for x in batches:
            model(x)
    for h in hooks:
        h.remove()
    for m in norms:
        total, squares, n = sums[id(m)]
        mean = total / n
        var = (squares / n - mean * mean).clamp(min=1e-6)
        # Until now: x + bias. Now: scale * (x - mean) / sqrt(var + eps) + shift, the same for these values.
        m.running_mean.copy_(mean.float())
        m.running_var.copy_(var.float())
        m.weight.data = torch.sqrt(var + m.eps).float()
        m.bias.data = m.bias.data + mean.float()


def load_start(path, model):
    """Starting weights from a checkpoint (.pt) or from an exported model (.onnx, whose convolutions carry
    their folded batch normalisations: each normalisation becomes the identity plus the folded bias)."""
    if path.endswith(".pt"):
        model.load_state_dict(torch.load(path)["model"])
        return
    import onnx
    from onnx import numpy_helper
    graph = onnx.load(path).graph
    values = {i.name: numpy_helper.to_array(i) for i in graph.initializer}
    convs = [(values[n.input[1]], values[n.input[2]] if len(n.input) > 2 else None)
             for n in graph.node if n.op_type in ("Conv", "ConvTranspose")]
    layers = [m for m in model.modules() if isinstance(m, (nn.Conv2d, nn.ConvTranspose2d))]
    norms = {}
    for seq in model.modules():
        if isinstance(seq, nn.Sequential):
            kids = list(seq)
            for a, b in zip(kids, kids[1:]):
                if isinstance(b, nn.BatchNorm2d):
                    norms[id(a)] = b
    # The export runs the layers in the order they are declared except where a branch is taken first:
    # match each exported weight to the unused declared layer of its shape.
    used = set()
    for weight, bias in convs:
        at = next(i for i, m in enumerate(layers) if i not in used and tuple(m.weight.shape) == weight.shape)
        used.add(at)
        layer = layers[at]
        layer.weight.data = torch.from_numpy(weight.copy())
        out = weight.shape[1] if isinstance(layer, nn.ConvTranspose2d) else weight.shape[0]
        b = torch.from_numpy(bias.copy()) if bias is not None else torch.zeros(out)
        bn = norms.get(id(layer))
        if bn is not None:
            bn.weight.data.fill_(1)
            bn.running_mean.zero_()
            bn.running_var.fill_(1 - bn.eps)
            bn.bias.data = b
        else:
            layer.bias.data = b
    if len(used) != len(layers):
        raise ValueError(f"{path}: {len(layers) - len(used)} layers without weights")


class LossLog:
    """A running mean of the loss, printed every 20 steps."""

    def __init__(self):
        self.started, self.running = time.time(), None

    def add(self, step, loss, lr):
        self.running = loss if self.running is None else 0.98 * self.running + 0.02 * loss
        if step % 20 == 0:
            print(f"step {step} loss {self.running:.4f} lr {lr:.5f} {time.time() - self.started:.0f}s", flush=True)
