"""Exports the trained detector and recogniser to ONNX (opset 11) for the reader, strips Identity
nodes, refuses operations that OpenCV 4.6's dnn cannot run, and checks each model in that dnn against
the framework's own output at two input sizes."""

import argparse
import copy
import os
import sys

import cv2
import numpy as np
import onnx
import torch
import torch.nn as nn

from ocr_models import Detector, DetectorExport, Recogniser, RecogniserExport, load_start
from train_recogniser import read_dictionary

ALLOWED = {"Conv", "ConvTranspose", "Relu", "MaxPool", "Add", "Sigmoid", "Reshape",
           "Transpose", "Softmax"}


def fold_batch_norms(module):
    """Folds every batch normalisation into the convolution before it, so the exported graph holds
    none (OpenCV's dnn fuses a normalisation after a transposed convolution wrongly)."""
    if isinstance(module, nn.Sequential):
        layers, folded, i = list(module), [], 0
        while i < len(layers):
            if (isinstance(layers[i], (nn.Conv2d, nn.ConvTranspose2d)) and i + 1 < len(layers)
                    and isinstance(layers[i + 1], nn.BatchNorm2d)):
                folded.append(fold(layers[i], layers[i + 1]))
                i += 2
            else:
                folded.append(fold_batch_norms(layers[i]))
                i += 1
        return nn.Sequential(*folded)
    for name, child in list(module.named_children()):
        setattr(module, name, fold_batch_norms(child))
    return module


def fold(conv, bn):
    scale = bn.weight.detach() / torch.sqrt(bn.running_var + bn.eps)
    bias = bn.bias.detach() - bn.running_mean * scale
    if conv.bias is not None:
        bias = bias + conv.bias.detach() * scale
    if isinstance(conv, nn.ConvTranspose2d):
        out = nn.ConvTranspose2d(conv.in_channels, conv.out_channels, conv.kernel_size, conv.stride, conv.padding, bias=True)
        out.weight.data = conv.weight.detach() * scale[None, :, None, None]
    else:
        out = nn.Conv2d(conv.in_channels, conv.out_channels, conv.kernel_size, conv.stride, conv.padding,
                        dilation=conv.dilation, bias=True)
        out.weight.data = conv.weight.detach() * scale[:, None, None, None]
    out.bias.data = bias
    return out


def strip_identity(model):
    graph = model.graph
    outputs = {o.name for o in graph.output}
    rename = {}
    keep = []
    for node in graph.node:
        if node.op_type == "Identity" and node.output[0] not in outputs:
            rename[node.output[0]] = node.input[0]
        else:
            keep.append(node)
    for node in keep:
        for i, name in enumerate(node.input):
            while name in rename:
                name = rename[name]
            node.input[i] = name
    del graph.node[:]
    graph.node.extend(keep)
    return model


def squeeze_to_reshape(model, classes):
    """OpenCV's dnn keeps the squeezed axis of [n, 1, T, C]; a Reshape to [0, -1, C] drops it."""
    for i, node in enumerate(model.graph.node):
        if node.op_type == "Squeeze":
            shape_name = node.output[0] + "_shape"
            model.graph.initializer.append(onnx.helper.make_tensor(shape_name, onnx.TensorProto.INT64, [3], [0, -1, classes]))
            reshape = onnx.helper.make_node("Reshape", [node.input[0], shape_name], list(node.output), name=node.name + "_reshape")
            model.graph.node.remove(node)
            model.graph.node.insert(i, reshape)
            return model
    return model


def export(module, example, path, dynamic, names, mend=lambda m: m):
    module.eval()
    tmp = path + ".tmp"
    torch.onnx.export(module, example, tmp, opset_version=11, input_names=[names[0]], output_names=[names[1]],
                      dynamic_axes=dynamic, do_constant_folding=True)
    model = mend(strip_identity(onnx.load(tmp)))
    ops = {n.op_type for n in model.graph.node}
    if not ops <= ALLOWED:
        sys.exit(f"{path}: operations OpenCV's dnn may not run: {sorted(ops - ALLOWED)}")
    onnx.checker.check_model(model)
    onnx.save(model, path)
    os.remove(tmp)
    return ops


def check(module, path, shapes):
    net = cv2.dnn.readNetFromONNX(path)
    worst = 0.0
    for shape in shapes:
        x = np.random.RandomState(0).uniform(-1, 1, shape).astype(np.float32)
        with torch.no_grad():
            want = module(torch.from_numpy(x)).numpy()
        net.setInput(x)
        got = net.forward()
        if got.shape != want.shape:
            sys.exit(f"{path}: dnn gives shape {got.shape}, torch {want.shape}")
        worst = max(worst, float(np.abs(got - want).max()))
    if worst > 1e-3:
        sys.exit(f"{path}: dnn and torch differ by {worst}")
    print(f"{os.path.basename(path)}: {os.path.getsize(path) / 1e6:.2f} MB, dnn matches torch within {worst:.2e}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--dict", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--recogniser", help="recogniser checkpoint (default WORK/rec/recogniser.pt)")
    ap.add_argument("--blend", help="a second recogniser, a checkpoint or an exported .onnx, whose weights are mixed "
                                    "into the first")
    ap.add_argument("--blend-weight", type=float, help="the second checkpoint's share of each weight (with --blend)")
    ap.add_argument("--detector", help="detector checkpoint (default WORK/det/detector.pt)")
    ap.add_argument("--recogniser-only", action="store_true", help="leave the detector in OUT as it is")
    ap.add_argument("--detector-only", action="store_true", help="leave the recogniser in OUT as it is")
    args = ap.parse_args()
    if args.blend and args.blend_weight is None:
        ap.error("--blend needs --blend-weight")
    torch.set_num_threads(int(os.environ.get("TARVESK_OCR_THREADS", "3")))
    if not args.recogniser_only:
        export_detector(args)
    if not args.detector_only:
        export_recogniser(args)


def export_detector(args):
    det = Detector()
    det.load_state_dict(torch.load(args.detector or os.path.join(args.work, "det", "detector.pt"))["model"])
    det.eval()
    want = DetectorExport(det).eval()
    det_export = DetectorExport(fold_batch_norms(copy.deepcopy(det))).eval()
    path = os.path.join(args.out, "text_det.onnx")
    export(det_export, torch.zeros(1, 3, 64, 96), path, {"x": {0: "n", 2: "h", 3: "w"}, "prob": {0: "n", 2: "h", 3: "w"}},
           ("x", "prob"))
    check(want, path, [(1, 3, 96, 160), (1, 3, 320, 224)])


def blended(first, second, share):
    """Each weight and batch statistic (1 - SHARE) of FIRST's and SHARE of SECOND's; the two must come from
    one line of training, so that their weights lie close enough for the mix to hold. Counters stay FIRST's."""
    if first.keys() != second.keys():
        raise SystemExit("--blend: the two checkpoints hold different weights")
    return {k: (1 - share) * v + share * second[k] if v.is_floating_point() else v for k, v in first.items()}


def export_recogniser(args):
    classes = len(read_dictionary(args.dict)) + 2
    rec = Recogniser(classes)
    weights = torch.load(args.recogniser or os.path.join(args.work, "rec", "recogniser.pt"))["model"]
    onnx_blend = args.blend and args.blend.endswith(".onnx")
    if args.blend and not onnx_blend:
        weights = blended(weights, torch.load(args.blend)["model"], args.blend_weight)
    rec.load_state_dict(weights)
    rec.eval()
    folded = fold_batch_norms(copy.deepcopy(rec))
    if onnx_blend:
        # An exported model carries its batch normalisations folded into its convolutions: the two are
        # mixed folded, layer by layer.
        other = Recogniser(classes)
        load_start(args.blend, other)
        other = fold_batch_norms(other.eval())
        folded.load_state_dict(blended(folded.state_dict(), other.state_dict(), args.blend_weight))
    folded.eval()
    want = RecogniserExport(folded if onnx_blend else rec).eval()
    rec_export = RecogniserExport(folded).eval()
    path = os.path.join(args.out, "arabic_rec.onnx")
    export(rec_export, torch.zeros(2, 3, 48, 320), path, {"x": {0: "n", 3: "w"}, "probs": {0: "n", 1: "t"}},
           ("x", "probs"), lambda m: squeeze_to_reshape(m, classes))
    check(want, path, [(1, 3, 48, 320), (6, 3, 48, 488)])


if __name__ == "__main__":
    main()
