#include "base/features/widgets/app_icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace tarvesk {
namespace {

constexpr char kOutline[] =
    R"(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";

QByteArray _body(AppIcon icon) {
    const QByteArray line(kOutline);
    switch (icon) {
        case AppIcon::dashboard:
            return "<g " + line +
                   R"(><rect x="4" y="4" width="6" height="8" rx="1"/><rect x="14" y="4" width="6" height="4" rx="1"/>)"
                   R"(<rect x="14" y="12" width="6" height="8" rx="1"/><rect x="4" y="16" width="6" height="4" rx="1"/></g>)";
        case AppIcon::dashboardFilled:
            return R"(<g fill="currentColor"><rect x="3" y="3" width="8" height="10" rx="1.5"/><rect x="13" y="3" width="8" height="6" rx="1.5"/>)"
                   R"(<rect x="13" y="11" width="8" height="10" rx="1.5"/><rect x="3" y="15" width="8" height="6" rx="1.5"/></g>)";
        case AppIcon::truck:
            return "<g " + line +
                   R"(><path d="M2.5 6h11.5v9.5H2.5z"/><path d="M14 9.5h4l3 3.5v2.5h-7"/>)"
                   R"(<circle cx="6.5" cy="18" r="2"/><circle cx="17" cy="18" r="2"/></g>)";
        case AppIcon::truckFilled:
            return R"(<g fill="currentColor"><path d="M1.5 5h13v10.5h-13z"/><path d="M15.5 8.5h3l3.5 4v3h-6.5z"/>)"
                   R"(<circle cx="6.5" cy="18.5" r="2.5"/><circle cx="17.5" cy="18.5" r="2.5"/></g>)";
        case AppIcon::timer:
            return "<g " + line +
                   R"(><circle cx="12" cy="13.5" r="7.5"/><path d="M9.5 2.5h5"/><path d="M12 13.5V9.5"/></g>)";
        case AppIcon::timerFilled:
            return R"(<g fill="currentColor"><rect x="9" y="1.5" width="6" height="2" rx="1"/>)"
                   R"(<path fill-rule="evenodd" d="M12 5a8.5 8.5 0 1 1 0 17a8.5 8.5 0 1 1 0-17zM11 8.5h2v6h-2z"/></g>)";
        case AppIcon::receipt:
            return "<g " + line +
                   R"(><path d="M5.5 2.5h13v19l-2.2-1.5-2.1 1.5-2.2-1.5-2.2 1.5-2.1-1.5-2.2 1.5z"/>)"
                   R"(<path d="M9 8h6"/><path d="M9 12h6"/><path d="M9 16h3.5"/></g>)";
        case AppIcon::receiptFilled:
            return R"(<g fill="currentColor"><path fill-rule="evenodd" d="M4.5 1.5h15v21.5l-2.7-1.9-2.4 1.7-2.4-1.7-2.4 1.7-2.4-1.7-2.7 1.9zM8.5 7h7v2h-7zM8.5 11h7v2h-7zM8.5 15h4.5v2h-4.5z"/></g>)";
        case AppIcon::systemUpdate:
            return "<g " + line +
                   R"(><rect x="6" y="2" width="12" height="20" rx="2"/><path d="M12 7v7.5"/><path d="M9 11.5l3 3l3-3"/></g>)";
        case AppIcon::update:
            return "<g " + line +
                   R"(><path d="M20 12a8 8 0 1 1-2.35-5.66"/><path d="M20 4v4h-4"/><path d="M12 8v4.5l3 1.8"/></g>)";
        case AppIcon::refresh:
            return "<g " + line + R"(><path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4v4.5H15"/></g>)";
        case AppIcon::errorOutline:
            return "<g " + line +
                   R"(><circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5"/></g>)"
                   R"(<circle cx="12" cy="16.5" r="1.25" fill="currentColor"/>)";
        case AppIcon::warning:
            return "<g " + line +
                   R"(><path d="M12 3.5L2.5 20h19z"/><path d="M12 9.5v5"/></g>)"
                   R"(<circle cx="12" cy="17.3" r="1.2" fill="currentColor"/>)";
        case AppIcon::info:
            return "<g " + line +
                   R"(><circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/></g>)"
                   R"(<circle cx="12" cy="7.8" r="1.25" fill="currentColor"/>)";
        case AppIcon::cloudOff:
            return "<g " + line +
                   R"(><path d="M6.5 18a4.5 4.5 0 0 1-.4-8.98A6 6 0 0 1 17.6 8.5A4.75 4.75 0 0 1 17.25 18z"/>)"
                   R"(<path d="M3 3l18 18"/></g>)";
        case AppIcon::visibility:
            return "<g " + line +
                   R"(><path d="M2 12s3.6-7 10-7s10 7 10 7s-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/></g>)";
        case AppIcon::visibilityOff:
            return "<g " + line +
                   R"(><path d="M9.9 5.2A10 10 0 0 1 12 5c6.4 0 10 7 10 7a17 17 0 0 1-2.9 3.8"/>)"
                   R"(<path d="M6.6 6.6C3.7 8.4 2 12 2 12s3.6 7 10 7a9.7 9.7 0 0 0 5.4-1.6"/>)"
                   R"(<path d="M9.9 9.9a3 3 0 0 0 4.2 4.2"/><path d="M3 3l18 18"/></g>)";
        case AppIcon::accountCircle:
            return "<g " + line +
                   R"(><circle cx="12" cy="12" r="9.5"/><circle cx="12" cy="10" r="3.2"/>)"
                   R"(<path d="M6.3 18.6a7.2 7.2 0 0 1 11.4 0"/></g>)";
        case AppIcon::back: return "<g " + line + R"(><path d="M20 12H4"/><path d="M10 6l-6 6l6 6"/></g>)";
        case AppIcon::chevronBack: return "<g " + line + R"(><path d="M14.5 6l-6 6l6 6"/></g>)";
        case AppIcon::chevronForward: return "<g " + line + R"(><path d="M9.5 6l6 6l-6 6"/></g>)";
        case AppIcon::calendar:
            return "<g " + line +
                   R"(><rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 10h17"/>)"
                   R"(<path d="M8 3v4"/><path d="M16 3v4"/></g>)";
    }
    return {};
}

QByteArray _svg(AppIcon icon, const QColor& color) {
    QByteArray body = _body(icon);
    body.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)" + body + "</svg>";
}

// Arrows drawn pointing left to right's start side, mirrored right to left.
bool _followsDirection(AppIcon icon) {
    return icon == AppIcon::back || icon == AppIcon::chevronBack || icon == AppIcon::chevronForward;
}

// Renders the shape at whatever size a widget asks for, so icons stay sharp on any screen.
class SvgIconEngine final : public QIconEngine {
public:
    SvgIconEngine(AppIcon icon, QColor color) : icon_(icon), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        if (mode == QIcon::Disabled) color.setAlphaF(0.38);
        QSvgRenderer renderer(_svg(icon_, color));
        painter->save();
        if (_followsDirection(icon_) && QGuiApplication::layoutDirection() == Qt::RightToLeft) {
            painter->translate(rect.x() * 2 + rect.width(), 0);
            painter->scale(-1, 1);
        }
        renderer.render(painter, rect);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size * scale), mode, state);
        painter.end();
        QPixmap result = QPixmap::fromImage(image);
        result.setDevicePixelRatio(scale);
        return result;
    }

    QIconEngine* clone() const override { return new SvgIconEngine(icon_, color_); }

private:
    AppIcon icon_;
    QColor color_;
};

}  // namespace

QIcon AppIcons::icon(AppIcon icon, const QColor& color) { return QIcon(new SvgIconEngine(icon, color)); }

QPixmap AppIcons::pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio) {
    return tinted(AppIcons::icon(icon, color), size, color, devicePixelRatio);
}

QPixmap AppIcons::tinted(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio) {
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, image.width(), image.height()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

}  // namespace tarvesk
