#include "base/data/services/pdf/mupdf_reader.h"

#include "base/data/services/import_file_exception.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// The library reports failures by longjmp. Every fz_try below only calls the library and keeps raw
// pointers; C++ objects are built outside it, so no destructor is ever jumped over.

namespace tarvesk {

namespace {

// The library's allocations, counted against the budget; each block carries its size in front.
struct MemoryBudget {
    std::size_t used = 0;
    std::size_t limit = 0;
};

constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t blockSize(void* ptr) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<unsigned char*>(ptr) - kHeader, sizeof size);
    return size;
}

void* budgetMalloc(void* user, std::size_t size) {
    auto* budget = static_cast<MemoryBudget*>(user);
    if (size > budget->limit - budget->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + kHeader;
}

void budgetFree(void* user, void* ptr) {
    if (!ptr) return;
    static_cast<MemoryBudget*>(user)->used -= blockSize(ptr);
    std::free(static_cast<unsigned char*>(ptr) - kHeader);
}

void* budgetRealloc(void* user, void* old, std::size_t size) {
    if (!old) return budgetMalloc(user, size);
    if (size == 0) {
        budgetFree(user, old);
        return nullptr;
    }
    auto* budget = static_cast<MemoryBudget*>(user);
    const std::size_t oldSize = blockSize(old);
    if (size > oldSize && size - oldSize > budget->limit - budget->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::realloc(static_cast<unsigned char*>(old) - kHeader, size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used = budget->used - oldSize + size;
    return block + kHeader;
}

void quiet(void*, const char*) {}

// One library context for one call: its own allocator budget, warnings and errors not printed.
class Context {
public:
    Context()
        : alloc_{&budget_, budgetMalloc, budgetRealloc, budgetFree} {
        budget_.limit = MuPdfReader::memoryBudget;
        ctx_ = fz_new_context(&alloc_, nullptr, std::size_t{64} << 20);
        if (!ctx_) throw std::bad_alloc();
        fz_set_warning_callback(ctx_, quiet, nullptr);
        fz_set_error_callback(ctx_, quiet, nullptr);
    }
    ~Context() { fz_drop_context(ctx_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    fz_context* get() const { return ctx_; }

private:
    MemoryBudget budget_;
    fz_alloc_context alloc_;
    fz_context* ctx_ = nullptr;
};

template <typename T, void (*Drop)(fz_context*, T*)>
class Handle {
public:
    Handle(fz_context* ctx, T* ptr)
        : ctx_(ctx),
          ptr_(ptr) {}
    ~Handle() {
        if (ptr_) Drop(ctx_, ptr_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T* get() const { return ptr_; }
    T* release() { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    fz_context* ctx_;
    T* ptr_;
};

using Document = Handle<fz_document, fz_drop_document>;
using Page = Handle<fz_page, fz_drop_page>;
using TextPage = Handle<fz_stext_page, fz_drop_stext_page>;
using Pixmap = Handle<fz_pixmap, fz_drop_pixmap>;

// Opens the bytes as a PDF, or raises the message the user sees. The bytes must outlive the document.
fz_document* openDocument(fz_context* ctx, const QByteArray& bytes) {
    fz_stream* stream = nullptr;
    pdf_document* pdf = nullptr;
    int pages = -1;
    bool password = false;
    bool repaired = false;
    fz_var(stream);
    fz_var(pdf);
    fz_var(pages);
    fz_var(password);
    fz_var(repaired);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size()));
        pdf = pdf_open_document_with_stream(ctx, stream);
        password = pdf_needs_password(ctx, pdf) != 0;
        if (!password) pages = pdf_count_pages(ctx, pdf);
        repaired = pdf_was_repaired(ctx, pdf) != 0;
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) {
        fz_drop_document(ctx, pdf ? &pdf->super : nullptr);
        pdf = nullptr;
    }
    if (!pdf) throw ImportFileException::badPdf();
    Document document(ctx, &pdf->super);
    if (password) throw ImportFileException::passwordProtected();
    // A truncated file repairs to no pages: it is damaged, not a scan without text.
    if (pages < 0 || pages > MuPdfReader::maxPages || (pages == 0 && repaired)) throw ImportFileException::badPdf();
    return document.release();
}

int pageCount(fz_context* ctx, fz_document* doc) {
    int pages = 0;
    fz_var(pages);
    fz_try(ctx) { pages = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { pages = 0; }
    return pages;
}

fz_page* loadPage(fz_context* ctx, fz_document* doc, int index, fz_rect* bounds) {
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, index);
        *bounds = fz_bound_page(ctx, page);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, page);
        page = nullptr;
    }
    return page;
}

// Our device: path bounds become vertical rules, text goes on to the library's structured-text device.
struct RuleDevice {
    fz_device super;
    fz_device* text;
    QList<PdfRule>* rules;
    float pageWidth;
    float pageTop;
    float pageLeft;
    bool overflow;
};

void addRule(RuleDevice* dev, fz_rect r) noexcept {
    if (!std::isfinite(r.x0) || !std::isfinite(r.x1) || !std::isfinite(r.y0) || !std::isfinite(r.y1)) return;
    const double height = double(r.y1) - r.y0;
    const double width = double(r.x1) - r.x0;
    if (!(height >= 5)) return;  // horizontal lines and dots never become rules
    const double left = double(r.x0) - dev->pageLeft;
    const double right = double(r.x1) - dev->pageLeft;
    const double top = double(r.y0) - dev->pageTop;
    const double bottom = double(r.y1) - dev->pageTop;
    if (dev->rules->size() >= MuPdfReader::maxItemsPerPage) {
        dev->overflow = true;
        return;
    }
    try {
        if (width <= 3) {
            dev->rules->append(PdfRule{(left + right) / 2, top, bottom});
        } else if (width < 0.95 * dev->pageWidth) {
            dev->rules->append(PdfRule{left, top, bottom});
            dev->rules->append(PdfRule{right, top, bottom});
        }
    } catch (...) {
        dev->overflow = true;
    }
}

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
              float, fz_color_params) {
    addRule(reinterpret_cast<RuleDevice*>(dev), fz_bound_path(ctx, path, nullptr, ctm));
}

// The path's own bounds: bounded with its stroke, a thin line under miter joins grows by ten times its
// width on each side and reads as two rules with an empty column between them.
void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                fz_colorspace*, const float*, float, fz_color_params) {
    addRule(reinterpret_cast<RuleDevice*>(dev), fz_bound_path(ctx, path, nullptr, ctm));
}

fz_device* textOf(fz_device* dev) { return reinterpret_cast<RuleDevice*>(dev)->text; }

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params params) {
    fz_device* t = textOf(dev);
    if (t->fill_text) t->fill_text(ctx, t, text, ctm, cs, color, alpha, params);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    fz_device* t = textOf(dev);
    if (t->stroke_text) t->stroke_text(ctx, t, text, stroke, ctm, cs, color, alpha, params);
}

void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    fz_device* t = textOf(dev);
    if (t->clip_text) t->clip_text(ctx, t, text, ctm, scissor);
}

void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor) {
    fz_device* t = textOf(dev);
    if (t->clip_stroke_text) t->clip_stroke_text(ctx, t, text, stroke, ctm, scissor);
}

void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_device* t = textOf(dev);
    if (t->ignore_text) t->ignore_text(ctx, t, text, ctm);
}

// Runs the page once through both devices. Returns the structured text, or null when the page failed.
fz_stext_page* runPage(fz_context* ctx, fz_page* page, fz_rect bounds, QList<PdfRule>* rules, bool* overflow) {
    fz_stext_page* text = nullptr;
    fz_device* textDevice = nullptr;
    RuleDevice* device = nullptr;
    fz_var(text);
    fz_var(textDevice);
    fz_var(device);
    bool failed = false;
    fz_var(failed);
    fz_try(ctx) {
        text = fz_new_stext_page(ctx, bounds);
        fz_stext_options options{};
        options.flags = FZ_STEXT_PRESERVE_WHITESPACE;
        textDevice = fz_new_stext_device(ctx, text, &options);
        device = fz_new_derived_device(ctx, RuleDevice);
        device->text = textDevice;
        device->rules = rules;
        device->pageWidth = bounds.x1 - bounds.x0;
        device->pageLeft = bounds.x0;
        device->pageTop = bounds.y0;
        device->super.fill_path = fillPath;
        device->super.stroke_path = strokePath;
        device->super.fill_text = fillText;
        device->super.stroke_text = strokeText;
        device->super.clip_text = clipText;
        device->super.clip_stroke_text = clipStrokeText;
        device->super.ignore_text = ignoreText;
        fz_run_page(ctx, page, &device->super, fz_identity, nullptr);
        fz_close_device(ctx, &device->super);
        fz_close_device(ctx, textDevice);
        *overflow = device->overflow;
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device ? &device->super : nullptr);
        fz_drop_device(ctx, textDevice);
    }
    fz_catch(ctx) {
        failed = true;
        // Running out of budget is a refusal of the file, not an empty page.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) *overflow = true;
    }
    if (failed) {
        fz_drop_stext_page(ctx, text);
        return nullptr;
    }
    return text;
}

bool hasZeroWidth(const fz_rect& r) { return !(r.x1 - r.x0 > 0.001f); }

// A font's extent above (top) and below (bottom) the baseline, in ems.
struct Extent {
    float top;
    float bottom;
    float height() const { return top - bottom; }
    bool plausible() const { return top > 0 && bottom <= 0 && height() >= 0.5f && height() <= 3.0f; }
};

// The height of a font's type line, as looseBox below explains. Both the font's box and its declared
// ascent and descent can overstate the line, so the smaller one is taken: Amiri's box holds stacked
// marks (2.7 em against 1.76), Noto Sans Arabic declares 2.1 em where the subset LibreOffice embeds
// spans 1.27.
Extent typeLine(fz_context* ctx, fz_font* font) {
    const fz_rect bounds = fz_font_bbox(ctx, font);
    const Extent drawn{bounds.y1, bounds.y0};
    const Extent declared{fz_font_ascender(ctx, font), fz_font_descender(ctx, font)};
    if (!drawn.plausible() || (declared.plausible() && declared.height() < drawn.height())) return declared;
    return drawn;
}

// The type line of the font met last: a page's characters come in long runs of one font.
class TypeLines {
public:
    explicit TypeLines(fz_context* ctx)
        : ctx_(ctx) {}

    const Extent& of(fz_font* font) {
        if (font != font_) {
            font_ = font;
            type_ = typeLine(ctx_, font);
        }
        return type_;
    }

private:
    fz_context* ctx_;
    fz_font* font_ = nullptr;
    Extent type_{0, 0};
};

// The loose box of a character: its advance across, and the type line's height up and down from the
// baseline, so that boxes of one line are as tall as the type and the word gap, a share of that
// height, stays wider than kerned gaps inside a word and narrower than a space. Never shorter than
// the type size, though: Qt's subsets declare 0.73 em, and a subset of digits spans 0.71.
fz_rect looseBox(TypeLines& typeLines, const fz_stext_line* line, const fz_stext_char* ch) {
    fz_rect box = fz_rect_from_quad(ch->quad);
    if (!ch->font || std::abs(line->dir.y) > 0.01f || line->dir.x <= 0) return box;
    const Extent& type = typeLines.of(ch->font);
    if (!type.plausible()) return box;
    const float scale = std::max(type.height(), 1.0f) / type.height() * ch->size;
    box.y0 = ch->origin.y - type.top * scale;
    box.y1 = ch->origin.y - type.bottom * scale;
    return box;
}

// One shared text for each code point, so a page of thousands of characters holds a few dozen strings.
class CodePointTexts {
public:
    const QString& of(char32_t code) {
        auto found = texts_.find(code);
        if (found == texts_.end()) found = texts_.insert(code, QString::fromUcs4(&code, 1));
        return *found;
    }

private:
    QHash<char32_t, QString> texts_;
};

bool isVisible(const fz_stext_char* ch) { return ch->c > 32 && ch->c <= 0x10FFFF; }

qsizetype visibleCount(const fz_stext_page* text) {
    qsizetype count = 0;
    for (const fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next)
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) count += isVisible(ch);
    }
    return count;
}

void collectGlyphs(fz_context* ctx, const fz_stext_page* text, fz_rect bounds, CodePointTexts& texts,
                   QList<PdfGlyph>& glyphs, bool* overflow) {
    glyphs.reserve(std::min<qsizetype>(visibleCount(text), MuPdfReader::maxItemsPerPage));
    TypeLines typeLines(ctx);
    for (const fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            fz_rect previous = fz_empty_rect;
            const fz_stext_char* last = nullptr;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                fz_rect box = looseBox(typeLines, line, ch);
                // The extra code points of a ligature (lam-alef) come with no width, on the glyph's
                // baseline where the glyph ends (or at its origin): they share its box. A vowel mark
                // sits elsewhere and keeps its own.
                if (last && hasZeroWidth(box) && std::abs(ch->origin.y - last->origin.y) < 0.01f &&
                    (std::abs(ch->origin.x - previous.x1) < 0.05f || std::abs(ch->origin.x - last->origin.x) < 0.01f))
                    box = previous;
                previous = box;
                last = ch;
                if (!isVisible(ch)) continue;
                if (glyphs.size() >= MuPdfReader::maxItemsPerPage) {
                    *overflow = true;
                    return;
                }
                glyphs.append(PdfGlyph{texts.of(static_cast<char32_t>(ch->c)), double(box.x0) - bounds.x0,
                                       double(box.y0) - bounds.y0, double(box.x1) - bounds.x0,
                                       double(box.y1) - bounds.y0});
            }
        }
    }
}

// Draws one page on white into a packed BGRx image; an empty image when it cannot be drawn.
PdfPageImage drawPage(fz_context* ctx, fz_page* page, fz_rect bounds, int width) {
    const double pageWidth = double(bounds.x1) - bounds.x0;
    const double pageHeight = double(bounds.y1) - bounds.y0;
    if (!(pageWidth > 0) || !(pageHeight > 0)) return {};
    const double exact = width * pageHeight / pageWidth;
    // Absurd shapes would ask for gigabytes; such a page is not drawn.
    if (!(exact >= 0.5) || exact > 16.0 * width) return {};
    const int height = static_cast<int>(std::round(exact));
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    bool failed = false;
    fz_var(failed);
    fz_try(ctx) {
        pixmap = fz_new_pixmap(ctx, fz_device_bgr(ctx), width, height, nullptr, 1);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        const fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0),
                                        fz_scale(float(width / pageWidth), float(height / pageHeight)));
        device = fz_new_draw_device(ctx, ctm, pixmap);
        fz_run_page(ctx, page, device, fz_identity, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) { fz_drop_device(ctx, device); }
    fz_catch(ctx) { failed = true; }
    Pixmap owned(ctx, pixmap);
    if (failed) return {};
    const int stride = static_cast<int>(fz_pixmap_stride(ctx, pixmap));
    const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
    PdfPageImage image{width, height, QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized)};
    char* out = image.bytes.data();
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = samples + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x) {
            // Drawn on opaque white, so the fourth byte is always 255.
            out[0] = char(row[0]);
            out[1] = char(row[1]);
            out[2] = char(row[2]);
            out[3] = char(0xFF);
            out += 4;
            row += 4;
        }
    }
    return image;
}

}  // namespace

QList<PdfPage> MuPdfReader::readPages(const QByteArray& bytes) {
    QList<PdfPage> pages;
    readPages(bytes, [&pages](PdfPage&& page) { pages.append(std::move(page)); });
    return pages;
}

void MuPdfReader::readPages(const QByteArray& bytes, const std::function<void(PdfPage&&)>& take) {
    const Context context;
    fz_context* ctx = context.get();
    const Document document(ctx, openDocument(ctx, bytes));
    const int count = pageCount(ctx, document.get());
    int loaded = 0;
    CodePointTexts texts;
    for (int i = 0; i < count; ++i) {
        fz_rect bounds = fz_empty_rect;
        const Page page(ctx, loadPage(ctx, document.get(), i, &bounds));
        if (!page) {
            take(PdfPage{{}, {}, true});
            continue;
        }
        ++loaded;
        PdfPage read;
        bool overflow = false;
        const TextPage text(ctx, runPage(ctx, page.get(), bounds, &read.rules, &overflow));
        if (text) collectGlyphs(ctx, text.get(), bounds, texts, read.glyphs, &overflow);
        if (overflow) throw ImportFileException::badPdf();
        take(text ? std::move(read) : PdfPage{{}, {}, true});
    }
    if (count > 0 && loaded == 0) throw ImportFileException::badPdf();
}

QList<PdfPageImage> MuPdfReader::renderPages(const QByteArray& bytes, int width, int maxPages) {
    QList<PdfPageImage> images;
    if (width <= 0 || width > 10000) return images;
    const Context context;
    fz_context* ctx = context.get();
    const Document document(ctx, openDocument(ctx, bytes));
    const int count = pageCount(ctx, document.get());
    for (int i = 0; i < count && i < maxPages; ++i) {
        fz_rect bounds = fz_empty_rect;
        const Page page(ctx, loadPage(ctx, document.get(), i, &bounds));
        if (!page) continue;
        PdfPageImage image = drawPage(ctx, page.get(), bounds, width);
        if (!image.bytes.isEmpty()) images.append(std::move(image));
    }
    return images;
}

}  // namespace tarvesk
