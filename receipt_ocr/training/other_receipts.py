"""Draws the second evaluation set of the receipt reader: payment receipts made with Pillow (not with the
training renderer's Qt painter), in layouts of their own and in faces the training never uses, as phone
screens (light and dark, screenshots and photos of the phone), photos of printed paper and of till rolls.
Each NNNNNN.jpg gets a NNNNNN.json with the truth: amount, date, reference, the receipt's text in
logical order, its look, and each drawn piece's text with its box (top-left, top-right, bottom-right,
bottom-left, in photo pixels).

    other_receipts.py --out DIR [--count N] [--seed N] --arabic-font FILE... --latin-font FILE...
                      [--mono-font FILE...]
"""

import argparse
import datetime
import io
import json
import math
import os
import random

from fontTools.ttLib import TTFont
from PIL import Image, ImageDraw, ImageFilter, ImageFont

LOOKS = ("screen-light", "screen-dark", "paper", "till")
INDIC = str.maketrans("0123456789,.", "٠١٢٣٤٥٦٧٨٩٬٫")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def has_arabic(text):
    return any("\u0600" <= c <= "\u065f" or "\u066e" <= c <= "\u06ef" or "\u06fa" <= c <= "\u06ff" for c in text)


def grouped(value):
    whole = int(value)
    cents = round((value - whole) * 100)
    return f"{whole:,}", f"{cents:02d}"


class Content:
    """What one receipt says: rows of (label, value) in its language, and the three fields it carries."""

    def __init__(self, rng):
        self.arabic = rng.random() < 0.65
        ar = self.arabic
        magnitude = 10 ** rng.uniform(1.2, 4.8)
        self.amount = round(magnitude) if rng.random() < 0.5 else round(magnitude * 100) / 100
        self.date = datetime.date(2025, 1, 1) + datetime.timedelta(days=rng.randrange(0, 540))
        digits = "".join(str(rng.randrange(10)) for _ in range(rng.randrange(10, 13)))
        digits = str(rng.randrange(1, 10)) + digits[1:]
        self.reference = rng.choice([f"FT{digits}", digits, f"TRX{digits[:9]}", f"INV{digits[:7]}"])
        whole, cents = grouped(self.amount)
        number = whole + ("." + cents if cents != "00" or rng.random() < 0.7 else "")
        indic = ar and rng.random() < 0.35
        if indic:
            amount = number.translate(INDIC) + " " + rng.choice(["ج.م", "جنيه", "جنيهًا"])
        elif ar:
            amount = rng.choice([number + " ج.م", number + " جنيه", "EGP " + number, number + " EGP"])
        else:
            amount = rng.choice(["EGP " + number, number + " EGP", number + " LE", "E£ " + number])
        d = self.date
        date = rng.choice([f"{d.day:02d}/{d.month:02d}/{d.year}", f"{d.year}-{d.month:02d}-{d.day:02d}",
                           f"{d.day:02d}-{d.month:02d}-{d.year}", f"{d.day} {MONTHS[d.month - 1]} {d.year}"])
        if ar and rng.random() < 0.3 and " " not in date:
            date = date.translate(INDIC)
        t = f"{rng.randrange(1, 13)}:{rng.randrange(60):02d}"
        if ar:
            self.title = rng.choice(["تم التحويل بنجاح", "إيصال سداد", "عملية ناجحة", "إيصال الدفع", "فاتورة ضريبية مبسطة"])
            self.issuer = rng.choice(["بنك التعمير والإسكان", "المصرف المتحد", "بنك البركة", "ميزة", "محفظة وي",
                                      "سوبر ماركت الحمد", "صيدلية الشفاء"])
            self.rows = [
                (rng.choice(["المبلغ", "الإجمالي", "إجمالي المبلغ", "قيمة التحويل"]), amount),
                (rng.choice(["التاريخ", "تاريخ التحويل", "تاريخ العملية"]), date),
                (rng.choice(["رقم العملية", "الرقم المرجعي", "رقم الفاتورة", "رقم المعاملة"]), self.reference),
                ("الوقت", t + rng.choice([" م", " ص"])),
                (rng.choice(["إلى", "المستفيد"]), rng.choice(["حسام الدين عادل", "رانيا فوزي", "مخبز الندى", "أيمن شوقي"])),
                ("الحالة", rng.choice(["ناجحة", "مكتملة"])),
            ]
            self.footer = rng.choice(["شكرا لتعاملكم معنا", "يرجى الاحتفاظ بالإيصال", "خدمة العملاء ١٦٦٦٦"])
        else:
            self.title = rng.choice(["Payment Successful", "Transfer Receipt", "Tax Invoice", "Sales Receipt"])
            self.issuer = rng.choice(["Housing Bank", "United Bank", "Meeza Pay", "WE Pay", "Al Hamd Market",
                                      "Shefa Pharmacy"])
            self.rows = [
                (rng.choice(["Amount", "Total", "TOTAL", "Amount Paid", "Total Amount"]), amount),
                (rng.choice(["Date", "Transaction Date", "DATE"]), date),
                (rng.choice(["Reference No", "Ref No.", "Invoice #", "Transaction ID"]), self.reference),
                ("Time", t + rng.choice([" AM", " PM"])),
                (rng.choice(["To", "Beneficiary"]), rng.choice(["Hossam Adel", "Rania Fawzy", "Nada Bakery", "Ayman Shawky"])),
                ("Status", rng.choice(["Completed", "Successful"])),
            ]
            self.footer = rng.choice(["Thank you", "Please keep this receipt", "Customer care 16666"])
        head = self.rows[:3]
        tail = self.rows[3:]
        rng.shuffle(tail)
        self.rows = head + tail[:rng.randrange(1, 4)]
        if rng.random() < 0.5:  # the amount need not come first
            self.rows[0], self.rows[1] = self.rows[1], self.rows[0]

    def truth(self):
        return {"amount": self.amount, "date": self.date.isoformat(), "reference": self.reference,
                "arabic": self.arabic}


class Sheet:
    """A page being drawn: the image, and every piece of text put on it with its box."""

    def __init__(self, size, background):
        self.image = Image.new("RGB", size, background)
        self.draw = ImageDraw.Draw(self.image)
        self.pieces = []

    def text(self, xy, text, font, fill, anchor):
        # Raqm shapes Arabic and orders each piece by its own direction.
        direction = "rtl" if has_arabic(text) else "ltr"
        self.draw.text(xy, text, font=font, fill=fill, anchor=anchor, direction=direction)
        x0, y0, x1, y1 = self.draw.textbbox(xy, text, font=font, anchor=anchor, direction=direction)
        pad_x, pad_y = font.size * 0.25, font.size * 0.15
        self.pieces.append((text, [x0 - pad_x, y0 - pad_y, x1 + pad_x, y0 - pad_y, x1 + pad_x, y1 + pad_y,
                                   x0 - pad_x, y1 + pad_y]))
        return y1


def faces(rng, arabic, fonts):
    face = rng.choice(fonts["arabic"] if arabic else fonts["latin"])
    return face, rng.choice(fonts["arabic"])


_CMAPS = {}
_ALL_FACES = []


def covers(path, text):
    if path not in _CMAPS:
        _CMAPS[path] = set(TTFont(path, fontNumber=0).getBestCmap())
    return all(ord(c) in _CMAPS[path] for c in text if not c.isspace())


def font(path, size, text=""):
    """The face at that size, or, when it lacks a character of the text, the first given face that has
    them all (a face with no digits would draw empty boxes)."""
    if text and not covers(path, text):
        path = next((f for f in _ALL_FACES if covers(f, text)), path)
    return ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.RAQM)


def rows_block(sheet, content, rng, face, arabic_face, x_start, x_end, y, size, colours, gap, rule=None):
    lines = []
    for label, value in content.rows:
        label_font = font(arabic_face if has_arabic(label) else face, size, label)
        value_font = font(arabic_face if has_arabic(value) else face, size, value)
        if content.arabic:
            sheet.text((x_end, y), label, label_font, colours[1], "ra")
            sheet.text((x_start, y), value, value_font, colours[0], "la")
        else:
            sheet.text((x_start, y), label, label_font, colours[1], "la")
            sheet.text((x_end, y), value, value_font, colours[0], "ra")
        lines.append(f"{label}  {value}")
        y += int(size * gap)
        if rule:
            rule(y - int(size * (gap - 1) / 2))
    return y, lines


def draw_screen(content, rng, fonts, dark):
    w = rng.randrange(540, 760)
    h = int(w * rng.uniform(1.7, 2.1))
    bg = (rng.randrange(14, 40),) * 3 if dark else (rng.randrange(242, 256),) * 3
    ink = (rng.randrange(225, 256),) * 3 if dark else (rng.randrange(10, 45),) * 3
    muted = (150, 152, 158) if dark else (110, 112, 118)
    accent = rng.choice([(0, 150, 110), (40, 110, 230), (200, 40, 80), (120, 60, 200)])
    sheet = Sheet((w, h), bg)
    face, arabic_face = faces(rng, content.arabic, fonts)
    size = max(18, w // rng.randrange(22, 30))
    card = tuple(min(255, c + 18) for c in bg) if dark else tuple(c - 8 for c in bg)
    # A tick in a circle, the title, the amount large on its own.
    cx, y = w // 2, int(h * 0.08)
    r = int(size * 1.6)
    sheet.draw.ellipse((cx - r, y, cx + r, y + 2 * r), fill=accent)
    sheet.draw.line((cx - r // 2, y + r, cx - r // 8, y + r + r // 2, cx + r // 2, y + r // 2), fill=bg, width=max(3, r // 6))
    y += 2 * r + size
    lines = [content.issuer]
    sheet.text((cx, y), content.title, font(arabic_face if content.arabic else face, int(size * 1.2), content.title), ink, "ma")
    lines.append(content.title)
    y += int(size * 2.4)
    y += int(size * 0.5)
    card_top = y - size
    sheet.draw.rounded_rectangle((int(w * 0.05), card_top, int(w * 0.95), card_top + int(size * (2 + 1.9 * len(content.rows)))),
                                 radius=size, fill=card)
    end, rows = rows_block(sheet, content, rng, face, arabic_face, int(w * 0.1), int(w * 0.9), y, size,
                           (ink, muted), 1.9)
    lines += rows
    sheet.text((cx, end + size * 2), content.footer,
               font(arabic_face if has_arabic(content.footer) else face, int(size * 0.8), content.footer),
               muted, "ma")
    lines.append(content.footer)
    # The issuer in the app bar at the top.
    bar = int(size * 3)
    sheet.draw.rectangle((0, 0, w, bar), fill=accent if rng.random() < 0.5 else card)
    sheet.text((cx, bar // 2), content.issuer, font(arabic_face if content.arabic else face, size, content.issuer),
               (255, 255, 255) if
               sheet.image.getpixel((2, 2)) == accent else ink, "mm")
    return sheet, lines


def draw_paper(content, rng, fonts, till):
    if till and fonts["mono"]:
        face = rng.choice(fonts["mono"])
        arabic_face = rng.choice(fonts["arabic"])
    else:
        face, arabic_face = faces(rng, content.arabic, fonts)
    w = rng.randrange(420, 560) if till else rng.randrange(680, 900)
    size = max(16, w // (rng.randrange(18, 24) if till else rng.randrange(26, 34)))
    h = int(size * (12 + 2 * len(content.rows)))
    paper = tuple(rng.randrange(228, 252) - k * rng.randrange(0, 6) for k in range(3))
    ink = rng.choice([(25, 25, 30), (45, 45, 50), (30, 40, 110)])
    sheet = Sheet((w, h), paper)
    m = int(size * 1.2)
    cx = w // 2
    y = m
    lines = [content.issuer, content.title]
    y = sheet.text((cx, y), content.issuer, font(arabic_face if content.arabic else face, int(size * 1.3), content.issuer),
                   ink, "ma") + size
    if not till and rng.random() < 0.6:  # a heading band, light on dark
        sheet.draw.rectangle((m // 2, y - size // 3, w - m // 2, y + int(size * 1.5)), fill=ink)
        sheet.text((cx, y), content.title, font(arabic_face if content.arabic else face, size, content.title), paper, "ma")
    else:
        sheet.text((cx, y), content.title, font(arabic_face if content.arabic else face, size, content.title), ink, "ma")
    y += int(size * 2.2)

    def rule(at):
        if till:
            for x in range(m, w - m, size // 2):
                sheet.draw.line((x, at, x + size // 4, at), fill=ink, width=1)
        elif rng.random() < 0.5:
            sheet.draw.line((m, at, w - m, at), fill=(170, 170, 170), width=1)

    y, rows = rows_block(sheet, content, rng, face, arabic_face, m, w - m, y, size, (ink, ink), 1.8, rule)
    lines += rows
    sheet.text((cx, y + size), content.footer,
               font(arabic_face if has_arabic(content.footer) else face, int(size * 0.85), content.footer),
               ink, "ma")
    lines.append(content.footer)
    return sheet, lines


def perspective_coeffs(src, dst):
    """Coefficients of the inverse map Pillow's PERSPECTIVE transform wants (output point -> source)."""
    import numpy as np
    a = []
    for (x, y), (u, v) in zip(dst, src):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y])
    b = [c for p in src for c in p]
    return np.linalg.solve(np.array(a, float), np.array(b, float)).tolist()


def forward(coeffs, x, y):
    """Where the inverse map sends a source point: solved numerically (a few Newton steps)."""
    import numpy as np
    a, b, c, d, e, f, g, h = coeffs
    m = np.array([[a, b, c], [d, e, f], [g, h, 1.0]])
    p = np.linalg.inv(m) @ np.array([x, y, 1.0])
    return p[0] / p[2], p[1] / p[2]


def photograph(sheet, rng, screen):
    """The page on a table or the phone in a hand: perspective, tilt, a cast shadow, blur, noise."""
    page = sheet.image
    w, h = page.size
    if screen:  # the phone's body around the screen
        b = int(w * rng.uniform(0.03, 0.06))
        body = Image.new("RGB", (w + 2 * b, h + 5 * b), (rng.randrange(5, 35),) * 3)
        body.paste(page, (b, 2 * b))
        sheet.pieces = [(t, [c + (b if i % 2 == 0 else 2 * b) for i, c in enumerate(q)]) for t, q in sheet.pieces]
        page = body
        w, h = page.size
    margin = rng.uniform(0.08, 0.22)
    cw, ch = int(w * (1 + 2 * margin)), int(h * (1 + 2 * margin))
    base = tuple(rng.randrange(30, 180) for _ in range(3))
    canvas = Image.new("RGB", (cw, ch), base)
    grad = Image.linear_gradient("L").resize((cw, ch)).rotate(rng.uniform(0, 360))
    canvas = Image.composite(canvas, Image.new("RGB", (cw, ch), tuple(max(0, c - 50) for c in base)), grad)
    j = rng.uniform(0.0, 0.07) * min(cw, ch)
    angle = math.radians(rng.gauss(0, 3))
    cx, cy = cw / 2, ch / 2
    corners = [(0, 0), (w, 0), (w, h), (0, h)]
    dst = []
    for x, y in corners:
        x, y = x - w / 2, y - h / 2
        x, y = x * math.cos(angle) - y * math.sin(angle), x * math.sin(angle) + y * math.cos(angle)
        dst.append((cx + x + rng.uniform(-j, j), cy + y + rng.uniform(-j, j)))
    coeffs = perspective_coeffs(corners, dst)
    warped = page.transform((cw, ch), Image.Transform.PERSPECTIVE, coeffs, Image.Resampling.BICUBIC)
    mask = Image.new("L", page.size, 255).transform((cw, ch), Image.Transform.PERSPECTIVE, coeffs,
                                                    Image.Resampling.BILINEAR)
    canvas.paste(warped, (0, 0), mask)
    pieces = []
    for text, q in sheet.pieces:
        moved = []
        for k in range(4):
            moved += forward(coeffs, q[2 * k], q[2 * k + 1])
        pieces.append((text, moved))
    if rng.random() < 0.5:  # a hard-edged shadow across part of the photo
        shade = Image.new("L", (cw, ch), 0)
        x = rng.uniform(0.3, 0.9) * cw
        ImageDraw.Draw(shade).polygon([(x, 0), (cw, 0), (cw, ch), (x + rng.uniform(-0.3, 0.3) * cw, ch)],
                                      fill=rng.randrange(50, 110))
        shade = shade.filter(ImageFilter.GaussianBlur(rng.uniform(2, 12)))
        canvas = Image.composite(Image.new("RGB", (cw, ch), (0, 0, 0)), canvas, shade)
    if screen and rng.random() < 0.6:  # glare on the glass
        glare = Image.radial_gradient("L").resize((cw, ch))
        glare = glare.point(lambda v: max(0, 70 - v // 3))
        canvas = Image.composite(Image.new("RGB", (cw, ch), (255, 255, 255)), canvas, glare)
    canvas = canvas.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 1.3)))
    return canvas, pieces


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=72)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--arabic-font", action="append", required=True)
    ap.add_argument("--latin-font", action="append", required=True)
    ap.add_argument("--mono-font", action="append", default=[])
    args = ap.parse_args()
    fonts = {"arabic": args.arabic_font, "latin": args.latin_font + args.arabic_font, "mono": args.mono_font}
    _ALL_FACES.extend(args.latin_font + args.mono_font + args.arabic_font)
    os.makedirs(args.out, exist_ok=True)
    for index in range(args.count):
        rng = random.Random(args.seed * 100003 + index)
        look = LOOKS[index % len(LOOKS)]
        content = Content(rng)
        if look.startswith("screen"):
            sheet, lines = draw_screen(content, rng, fonts, look == "screen-dark")
            shot = rng.random() < 0.4
        else:
            sheet, lines = draw_paper(content, rng, fonts, look == "till")
            shot = False
        if shot:
            image, pieces = sheet.image, sheet.pieces
        else:
            image, pieces = photograph(sheet, rng, look.startswith("screen"))
        # Phones and cameras hand over pictures about this size.
        scale = min(1.0, 1280 / max(image.size))
        if scale < 1:
            image = image.resize((round(image.width * scale), round(image.height * scale)), Image.Resampling.LANCZOS)
            pieces = [(t, [c * scale for c in q]) for t, q in pieces]
        name = os.path.join(args.out, f"{index:06d}")
        image.save(name + ".jpg", "JPEG", quality=rng.randrange(55, 86))
        label = dict(content.truth(), look=look + ("-shot" if shot else "-photo" if look.startswith("screen") else ""),
                     width=image.width, height=image.height, turn=0, text="\n".join(lines),
                     segments=[{"text": t, "quad": [round(c, 1) for c in q]} for t, q in pieces])
        with open(name + ".json", "w", encoding="utf-8") as f:
            json.dump(label, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
