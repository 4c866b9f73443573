/*
 * Draws the app's icons from SVG shapes held in code, in a given colour and at the size asked for.
 * The markup of a shape comes from _body, _svg puts the colour in and wraps it in a 24 by 24 view
 * box, and SvgIconEngine renders that when a QIcon paints or is asked for a pixmap. Finished
 * pixmaps go into Qt's pixmap cache under keys from _cacheKey, so whatever changes a drawing has
 * to be part of its key. Arrow shapes are mirrored while painting when the application runs right
 * to left.
 */
#include "base/features/widgets/app_icons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>

namespace tarvesk {
namespace {

// Attributes shared by the stroked shapes. The stroke is 2 units of the 24-unit box, so it is 2
// pixels wide at 24 pixels and 4 at 48. The word currentColor is a placeholder that _svg replaces,
// so both places must spell it alike.
constexpr char kOutline[] =
    R"(fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")";

// Gives the inner markup of one icon, in coordinates of the 24-unit box. For a stroked shape the
// text before line opens the group tag, and the literal after it begins with the bracket that
// closes that tag, so this first character must stay. Neighbouring raw literals are joined at
// compile time with nothing between them. Without a default label, a compiler that checks switches
// can point out an enumerator that has no case.
QByteArray _body(AppIcon icon) {
    const QByteArray line(kOutline);
    switch (icon) {
    case AppIcon::dashboard:
        return "<g " + line +
               R"(><rect x="4" y="4" width="6" height="8" rx="1"/><rect x="14" y="4" width="6" height="4" rx="1"/>)"
               R"(<rect x="14" y="12" width="6" height="8" rx="1"/><rect x="4" y="16" width="6" height="4" rx="1"/></g>)";
    // The filled plates cover the same area as the stroked ones: a stroked plate at x 4 with width
    // 6 gains 1 unit of stroke on each side and reaches from 3 to 11, as the plate at x 3 with
    // width 8 does. Swapping the two icons therefore causes no jump in size.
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
    // Two half arcs of radius 8.5 make the disc. The even-odd rule turns the small rectangle
    // inside it into a hole, so the hand shows the background and needs no second colour.
    case AppIcon::timerFilled:
        return R"(<g fill="currentColor"><rect x="9" y="1.5" width="6" height="2" rx="1"/>)"
               R"(<path fill-rule="evenodd" d="M12 5a8.5 8.5 0 1 1 0 17a8.5 8.5 0 1 1 0-17zM11 8.5h2v6h-2z"/></g>)";
    case AppIcon::receipt:
        return "<g " + line +
               R"(><path d="M5.5 2.5h13v19l-2.2-1.5-2.1 1.5-2.2-1.5-2.2 1.5-2.1-1.5-2.2 1.5z"/>)"
               R"(<path d="M9 8h6"/><path d="M9 12h6"/><path d="M9 16h3.5"/></g>)";
    // The three text lines are holes cut by the even-odd rule. They lie where the stroked receipt
    // has its lines: a stroke at y 8 covers 7 to 9, as the first hole does.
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
    // The dot stands outside the group so that it inherits no stroke; inside, the 2-unit stroke
    // would add 1 unit to its radius of 1.25.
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
    // The same cloud outline is repeated in cloudDone, cloudUpload and cloudSync, where only the
    // mark on it differs. A change to the outline has to be made in all four to keep them alike.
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
    case AppIcon::add: return "<g " + line + R"(><path d="M12 5v14"/><path d="M5 12h14"/></g>)";
    case AppIcon::addCircle:
        return "<g " + line + R"(><circle cx="12" cy="12" r="9"/><path d="M12 8v8"/><path d="M8 12h8"/></g>)";
    case AppIcon::personAdd:
        return "<g " + line +
               R"(><circle cx="9.5" cy="8" r="3.5"/><path d="M3 20c0-3.6 2.9-6 6.5-6s6.5 2.4 6.5 6"/>)"
               R"(<path d="M19 8v6"/><path d="M16 11h6"/></g>)";
    case AppIcon::moreVert:
        return R"(<g fill="currentColor"><circle cx="12" cy="5.5" r="1.8"/><circle cx="12" cy="12" r="1.8"/>)"
               R"(<circle cx="12" cy="18.5" r="1.8"/></g>)";
    case AppIcon::blocked:
        return "<g " + line + R"(><circle cx="12" cy="12" r="9"/><path d="M5.6 5.6l12.8 12.8"/></g>)";
    case AppIcon::checkCircle:
        return "<g " + line + R"(><circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.7 2.7l5.3-5.5"/></g>)";
    case AppIcon::schedule: return "<g " + line + R"(><circle cx="12" cy="12" r="9"/><path d="M12 7v5.2l3.4 2"/></g>)";
    case AppIcon::helpCircle:
        return "<g " + line +
               R"(><circle cx="12" cy="12" r="9"/><path d="M9.6 9.4a2.5 2.5 0 1 1 3.4 2.3c-.7.3-1 .8-1 1.5v.6"/></g>)"
               R"(<circle cx="12" cy="16.8" r="1.2" fill="currentColor"/>)";
    case AppIcon::note:
        return "<g " + line +
               R"(><path d="M5 3.5h10l4 4v13H5z"/><path d="M15 3.5v4h4"/><path d="M8.5 12h7"/><path d="M8.5 16h5"/></g>)";
    case AppIcon::priority:
        return "<g " + line +
               R"(><path d="M12 5v9"/></g>)"
               R"(<circle cx="12" cy="18.5" r="1.6" fill="currentColor"/>)";
    case AppIcon::cooker:
        return "<g " + line +
               R"(><path d="M4 9h16v8a3 3 0 0 1-3 3H7a3 3 0 0 1-3-3z"/><path d="M2 9h20"/><path d="M9 9V6.5h6V9"/>)"
               R"(<path d="M8 4.5c.5-.7.5-1.3 0-2"/><path d="M16 4.5c.5-.7.5-1.3 0-2"/></g>)";
    case AppIcon::power: return "<g " + line + R"(><path d="M12 3v8"/><path d="M7 6.2a7 7 0 1 0 10 0"/></g>)";
    case AppIcon::phaseLoading:
        return "<g " + line +
               R"(><path d="M3 14v5h18v-5"/><path d="M3 14h5l1.5 2h5l1.5-2h5"/><path d="M12 3v8"/><path d="M8.5 7.5l3.5 3.5l3.5-3.5"/></g>)";
    // Shares the tray and the shaft with phaseLoading; only the arrowhead moves, from the lower
    // end at y 11 to the upper end at y 3.
    case AppIcon::phaseUnloading:
        return "<g " + line +
               R"(><path d="M3 14v5h18v-5"/><path d="M3 14h5l1.5 2h5l1.5-2h5"/><path d="M12 11V3"/><path d="M8.5 6.5l3.5-3.5l3.5 3.5"/></g>)";
    case AppIcon::phaseBoiling:
        return "<g " + line +
               R"(><path d="M12 21.5c-4 0-6.5-2.6-6.5-6.2c0-4 3.5-6.3 4.3-11.3c3 1.8 4.2 4.6 4.2 6.8c.8-.6 1.5-1.6 1.8-2.8c1.6 1.6 2.7 4 2.7 7.1c0 3.8-2.5 6.4-6.5 6.4z"/></g>)";
    // The outer flame is the phaseBoiling path, and the smaller inner flame is what tells the two
    // apart.
    case AppIcon::phaseRoasting:
        return "<g " + line +
               R"(><path d="M12 21.5c-4 0-6.5-2.6-6.5-6.2c0-4 3.5-6.3 4.3-11.3c3 1.8 4.2 4.6 4.2 6.8c.8-.6 1.5-1.6 1.8-2.8c1.6 1.6 2.7 4 2.7 7.1c0 3.8-2.5 6.4-6.5 6.4z"/>)"
               R"(<path d="M12 18.5c-1.5 0-2.5-1-2.5-2.4c0-1.5 1.3-2.4 2.5-4c1.2 1.6 2.5 2.5 2.5 4c0 1.4-1 2.4-2.5 2.4z"/></g>)";
    case AppIcon::phasePressurizing:
        return "<g " + line +
               R"(><path d="M4.2 17.5a9 9 0 1 1 15.6 0"/><path d="M12 13.5l4-4.5"/><circle cx="12" cy="14" r="1.5"/><path d="M7 8.5l1 1"/><path d="M12 5.5v1.5"/></g>)";
    case AppIcon::phaseDrying:
        return "<g " + line +
               R"(><path d="M3 8h11a3 3 0 1 0-3-3"/><path d="M3 12h16a3 3 0 1 1-3 3"/><path d="M3 16h7"/></g>)";
    case AppIcon::pause:
        return R"(<g fill="currentColor"><rect x="6" y="5" width="4" height="14" rx="1"/><rect x="14" y="5" width="4" height="14" rx="1"/></g>)";
    case AppIcon::play:
        return R"(<path fill="currentColor" d="M8 5.2v13.6a.8.8 0 0 0 1.2.7l10.6-6.8a.8.8 0 0 0 0-1.4L9.2 4.5A.8.8 0 0 0 8 5.2z"/>)";
    case AppIcon::stop: return R"(<rect fill="currentColor" x="6" y="6" width="12" height="12" rx="1.5"/>)";
    case AppIcon::bellRinging:
        return "<g " + line +
               R"(><path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/>)"
               R"(<path d="M3 8.5a9 9 0 0 1 2.5-5"/><path d="M21 8.5a9 9 0 0 0-2.5-5"/></g>)";
    case AppIcon::report:
        return "<g " + line +
               R"(><path d="M8.3 3h7.4L21 8.3v7.4L15.7 21H8.3L3 15.7V8.3z"/><path d="M12 7.5v5.5"/></g>)"
               R"(<circle cx="12" cy="16.5" r="1.25" fill="currentColor"/>)";
    case AppIcon::review:
        return "<g " + line + R"(><path d="M4 4h16v12H8l-4 4z"/><path d="M8 10l2.5 2.5L16 7.5"/></g>)";
    case AppIcon::alarm:
        return "<g " + line +
               R"(><circle cx="12" cy="13" r="7.5"/><path d="M12 9.5v3.8l2.5 1.5"/><path d="M3.5 6l3-2.5"/><path d="M20.5 6l-3-2.5"/></g>)";
    case AppIcon::verified:
        return "<g " + line +
               R"(><path d="M12 2.5l2.4 1.8l3-.2l.9 2.9l2.5 1.7l-1 2.8l1 2.8l-2.5 1.7l-.9 2.9l-3-.2L12 21.5l-2.4-1.8l-3 .2l-.9-2.9l-2.5-1.7l1-2.8l-1-2.8l2.5-1.7l.9-2.9l3 .2z"/>)"
               R"(<path d="M8.5 12l2.5 2.5l4.5-5"/></g>)";
    case AppIcon::check:
        return "<g " + line + R"(><circle cx="12" cy="12" r="9"/><path d="M8 12.5l2.8 2.8L16.5 9.5"/></g>)";
    case AppIcon::notificationsActive:
        return "<g " + line +
               R"(><path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z"/><path d="M10 20.5a2 2 0 0 0 4 0"/><path d="M12 3V2"/></g>)";
    case AppIcon::lockScreen:
        return "<g " + line +
               R"(><rect x="6" y="2.5" width="12" height="19" rx="2"/><rect x="9" y="11" width="6" height="5" rx="1"/><path d="M10 11V9.5a2 2 0 0 1 4 0V11"/></g>)";
    case AppIcon::battery:
        return "<g " + line +
               R"(><rect x="7" y="4" width="10" height="17" rx="2"/><path d="M10 2.5h4"/><path d="M12.8 8.5l-2 4h3l-2 4"/></g>)";
    case AppIcon::volumeUp:
        return "<g " + line +
               R"(><path d="M4 9.5h3.5L12 5.5v13l-4.5-4H4z"/><path d="M15.5 9a4 4 0 0 1 0 6"/><path d="M18 6.5a7.5 7.5 0 0 1 0 11"/></g>)";
    case AppIcon::calendarEdit:
        return "<g " + line +
               R"(><path d="M11 20H5.5a1.5 1.5 0 0 1-1.5-1.5v-12A1.5 1.5 0 0 1 5.5 5h13A1.5 1.5 0 0 1 20 6.5V11"/>)"
               R"(<path d="M4 9.5h16"/><path d="M8.5 3v4"/><path d="M15.5 3v4"/><path d="M14 21v-2.5l5-5l2.5 2.5l-5 5z"/></g>)";
    case AppIcon::edit:
        return "<g " + line + R"(><path d="M4 20v-3.5L15.5 5l3.5 3.5L7.5 20z"/><path d="M13 7.5l3.5 3.5"/></g>)";
    case AppIcon::share:
        return "<g " + line +
               R"(><circle cx="18" cy="5.5" r="2.5"/><circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="18.5" r="2.5"/>)"
               R"(<path d="M8.2 10.8l7.6-4.1"/><path d="M8.2 13.2l7.6 4.1"/></g>)";
    case AppIcon::table:
        return "<g " + line +
               R"(><rect x="3.5" y="4.5" width="17" height="15" rx="1.5"/><path d="M3.5 9.5h17"/>)"
               R"(<path d="M3.5 14.5h17"/><path d="M9.5 9.5v10"/></g>)";
    case AppIcon::image:
        return "<g " + line +
               R"(><rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="9.5" r="1.5"/>)"
               R"(<path d="M3.5 17l5-5 4 4 3-3 5 5"/></g>)";
    case AppIcon::fileUpload:
        return "<g " + line +
               R"(><path d="M12 16V5"/><path d="M7.5 9.5L12 5l4.5 4.5"/><path d="M5 15v4.5h14V15"/></g>)";
    case AppIcon::backup:
        return "<g " + line +
               R"(><rect x="3.5" y="4" width="17" height="5" rx="1"/><path d="M5 9v10.5h14V9"/><path d="M10 13h4"/></g>)";
    case AppIcon::person:
        return "<g " + line + R"(><circle cx="12" cy="8" r="4"/><path d="M4.5 20.5a7.5 7.5 0 0 1 15 0"/></g>)";
    case AppIcon::logout:
        return "<g " + line +
               R"(><path d="M14 4.5H6.5a1.5 1.5 0 0 0-1.5 1.5v12a1.5 1.5 0 0 0 1.5 1.5H14"/>)"
               R"(<path d="M10 12h10"/><path d="M16.5 8.5L20 12l-3.5 3.5"/></g>)";
    case AppIcon::history:
        return "<g " + line +
               R"(><path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3"/><path d="M4.5 4v4.5H9"/><path d="M12 8v4.3l3 1.8"/></g>)";
    case AppIcon::deleteOutline:
        return "<g " + line +
               R"(><path d="M4 6.5h16"/><path d="M9.5 6.5V4.5h5v2"/><path d="M6.5 6.5l.9 13h9.2l.9-13"/>)"
               R"(<path d="M10 10.5v5.5"/><path d="M14 10.5v5.5"/></g>)";
    case AppIcon::insights:
        return "<g " + line +
               R"(><path d="M3.5 20.5h17"/><path d="M4.5 16l5-5l3.5 3.5l6.5-7"/><path d="M15.5 7.5h4v4"/></g>)";
    // One path attribute runs across the first two literals here. They join without a space, which
    // is valid because the second begins with a new move command.
    case AppIcon::settingsSpark:
        return "<g " + line +
               R"(><circle cx="11" cy="13" r="2.5"/><path d="M11 6.5v-2M11 21.5v-2M4.5 13h-2M19.5 13h-2)"
               R"(M6.4 8.4L5 7M17 19l-1.4-1.4M6.4 17.6L5 19M17 7l-1.4 1.4"/><circle cx="11" cy="13" r="5"/>)"
               R"(<path d="M19.5 2v4M17.5 4h4"/></g>)";
    case AppIcon::cloudDone:
        return "<g " + line +
               R"(><path d="M6.5 18a4.5 4.5 0 0 1-.4-8.98A6 6 0 0 1 17.6 8.5A4.75 4.75 0 0 1 17.25 18z"/>)"
               R"(<path d="M9 13l2 2l4-4"/></g>)";
    case AppIcon::expandMore: return "<g " + line + R"(><path d="M6.5 9.5L12 15l5.5-5.5"/></g>)";
    case AppIcon::expandLess: return "<g " + line + R"(><path d="M6.5 14.5L12 9l5.5 5.5"/></g>)";
    case AppIcon::cloudUpload:
        return "<g " + line +
               R"(><path d="M6.5 18a4.5 4.5 0 0 1-.4-8.98A6 6 0 0 1 17.6 8.5A4.75 4.75 0 0 1 17.25 18z"/>)"
               R"(<path d="M12 16v-5"/><path d="M9.5 13.5L12 11l2.5 2.5"/></g>)";
    case AppIcon::cloudSync:
        return "<g " + line +
               R"(><path d="M6.5 18a4.5 4.5 0 0 1-.4-8.98A6 6 0 0 1 17.6 8.5A4.75 4.75 0 0 1 17.25 18z"/>)"
               R"(<path d="M9 13a3 3 0 0 1 5.2-1.6"/><path d="M14.6 10.2v1.5h-1.5"/>)"
               R"(<path d="M15 14a3 3 0 0 1-5.2 1.6"/><path d="M9.4 16.8v-1.5h1.5"/></g>)";
    case AppIcon::brokenImage:
        return "<g " + line +
               R"(><path d="M20.5 11V6.5a2 2 0 0 0-2-2h-13a2 2 0 0 0-2 2V12l3-3 3 3 3-3 3 3 3-3z"/>)"
               R"(<path d="M3.5 16v1.5a2 2 0 0 0 2 2h13a2 2 0 0 0 2-2V15l-3 3-3-3-3 3-3-3z"/></g>)";
    case AppIcon::imageNotSupported:
        return "<g " + line +
               R"(><path d="M20.5 17V6.5a2 2 0 0 0-2-2H8"/><path d="M4 4.9A2 2 0 0 0 3.5 6.5v11a2 2 0 0 0 2 2h13)"
               R"( a2 2 0 0 0 1.4-.6"/><path d="M3.5 17l5-5 3 3"/><path d="M3 3l18 18"/></g>)";
    // The letters are drawn as strokes, so the icon does not depend on any font.
    case AppIcon::pdf:
        return "<g " + line +
               R"(><path d="M14 3.5H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-10z"/><path d="M14 3.5v5h5"/>)"
               R"(<path d="M8.5 16.5v-4h1.25a1.25 1.25 0 0 1 0 2.5H8.5"/><path d="M12.5 12.5v4h.5a2 2 0 0 0 0-4z"/>)"
               R"(<path d="M16.5 16.5v-4h1.5"/><path d="M16.5 14.5h1.25"/></g>)";
    case AppIcon::close:
        return "<g " + line + R"(><path d="M6 6l12 12"/><path d="M18 6L6 18"/></g>)";
    case AppIcon::noteEdit:
        return "<g " + line +
               R"(><path d="M11 20.5H6a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2h9l4 4v3"/><path d="M8 8.5h6"/>)"
               R"(<path d="M8 12.5h4"/><path d="M18.5 13.5l2 2-5.5 5.5h-2v-2z"/></g>)";
    case AppIcon::documentScanner:
        return "<g " + line +
               R"(><path d="M3.5 8V5.5a2 2 0 0 1 2-2H8"/><path d="M16 3.5h2.5a2 2 0 0 1 2 2V8"/>)"
               R"(<path d="M20.5 16v2.5a2 2 0 0 1-2 2H16"/><path d="M8 20.5H5.5a2 2 0 0 1-2-2V16"/>)"
               R"(<path d="M8 8.5h8"/><path d="M8 12h8"/><path d="M8 15.5h5"/></g>)";
    case AppIcon::sparkle:
        return "<g " + line +
               R"(><path d="M10 3.5l1.6 4.9 4.9 1.6-4.9 1.6-1.6 4.9-1.6-4.9-4.9-1.6 4.9-1.6z"/>)"
               R"(<path d="M18 14l.8 2.2 2.2.8-2.2.8-.8 2.2-.8-2.2-2.2-.8 2.2-.8z"/></g>)";
    case AppIcon::photoLibrary:
        return "<g " + line +
               R"(><rect x="7" y="3" width="14" height="14" rx="2"/><path d="M3 7v12a2 2 0 0 0 2 2h12"/>)"
               R"(<path d="M7 14l4-4 3 3 2-2 5 5"/><circle cx="16.5" cy="7.5" r="1.2"/></g>)";
    case AppIcon::addPhoto:
        return "<g " + line +
               R"(><path d="M20 13v5a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h2l1.5-2h4"/>)"
               R"(<circle cx="12" cy="13" r="3.5"/><path d="M19 2.5v6"/><path d="M16 5.5h6"/></g>)";
    case AppIcon::bolt: return "<g " + line + R"(><path d="M13 2.5L5 13.5h6l-1 8 8-11h-6z"/></g>)";
    case AppIcon::stackedPages:
        return "<g " + line +
               R"(><rect x="8" y="3" width="12" height="14" rx="1.5"/><path d="M5 6.5V19a1.5 1.5 0 0 0 1.5 1.5H16"/>)"
               R"(<path d="M11 8h6"/><path d="M11 12h6"/></g>)";
    case AppIcon::summarize:
        return "<g " + line +
               R"(><rect x="4" y="3" width="16" height="18" rx="2"/><path d="M15.5 7.5h-7l4 4.5-4 4.5h7"/></g>)";
    case AppIcon::quotationSheet:
        return "<g " + line +
               R"(><path d="M6 2.5h8.5L19 7v14.5H6z"/><path d="M14 2.5V7h5"/><path d="M9 11h7"/><path d="M9 14.5h7"/>)"
               R"(<path d="M9 18h4"/></g>)";
    }
    // Reached only for a value without a case. The document around it then has no shapes, and the
    // icon comes out blank.
    return {};
}

// Builds the complete SVG document for one icon and colour. Every placeholder in the body is
// replaced by a hex colour, for example #ff8000 for red 255, green 128, blue 0. That form has no
// alpha, so paint has to apply the alpha itself. The view box lets the renderer scale the 24 units
// to any target rectangle.
QByteArray _svg(AppIcon icon, const QColor& color) {
    QByteArray body = _body(icon);
    body.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)" + body + "</svg>";
}

// Arrows drawn pointing left to right's start side, mirrored right to left.
bool _followsDirection(AppIcon icon) {
    // Both paint and _cacheKey ask here, so the drawing and its key agree on mirroring. A shape
    // not listed, such as the logout arrow, points the same way in both layout directions.
    return icon == AppIcon::back || icon == AppIcon::chevronBack || icon == AppIcon::chevronForward;
}

// The key of one drawing in Qt's pixmap cache: every row of a long list asks for the same few icons, and
// parsing and rendering the shape is what a row would cost. (Outside the GUI thread the cache is off.)
QString _cacheKey(const char* kind, AppIcon icon, const QColor& color, QSize size, qreal scale, int mode) {
    // Read at each call, because paint tests the same direction. Without this part of the key, a
    // change of layout direction would bring back arrows cached for the old one. Other icons have
    // 0 here in both directions and share one entry.
    const bool mirrored = _followsDirection(icon) && QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // Opaque red at 24 by 24, scale 2, normal mode and unmirrored ends in ffff0000/24x24@2/0/0.
    // The colour is written with its alpha, since two colours that differ only in alpha draw
    // differently. The kind keeps the engine's pixmaps apart from those of AppIcons::pixmap, whose
    // other parts can be equal.
    return QStringLiteral("tarvesk-icon/%1/%2/%3/%4x%5@%6/%7/%8")
        .arg(QLatin1String(kind))
        .arg(static_cast<int>(icon))
        .arg(color.rgba(), 0, 16)
        .arg(size.width())
        .arg(size.height())
        .arg(scale)
        .arg(mode)
        .arg(mirrored ? 1 : 0);
}

// Renders the shape at whatever size a widget asks for, so icons stay sharp on any screen.
class SvgIconEngine final : public QIconEngine {
public:
    // Stores the two values and renders nothing yet; an icon that is never shown costs no SVG
    // parsing.
    SvgIconEngine(AppIcon icon, QColor color)
        : icon_(icon),
          color_(std::move(color)) {}

    // Parses and renders the shape anew on each call; the caching is done by the pixmap methods.
    // The state is ignored, so on and off look the same. Opacities multiply: a disabled icon in a
    // colour of alpha 0.5 is drawn at 0.5 * 0.38 = 0.19 of the painter's own opacity.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QSvgRenderer renderer(_svg(icon_, color_));
        // The painter belongs to the caller, so the opacity and the mirroring must be undone
        // before returning.
        painter->save();
        // The shape takes the colour without its alpha: the opacity carries it, and a disabled icon's fading.
        painter->setOpacity(painter->opacity() * color_.alphaF() * (mode == QIcon::Disabled ? 0.38 : 1.0));
        if (_followsDirection(icon_) && QGuiApplication::layoutDirection() == Qt::RightToLeft) {
            // Mirrors the shape within its own rectangle. With x 10 and width 24 the shift is 44,
            // and the flip then maps x to 44 - x: 10 lands on 34 and 34 on 10. The shift has to
            // come before the flip, or it would itself be reversed and move the arrow out of the
            // rectangle.
            painter->translate(rect.x() * 2 + rect.width(), 0);
            painter->scale(-1, 1);
        }
        renderer.render(painter, rect);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Returns the cached drawing or makes one in an image of size * scale pixels: 24 by 24 at
    // scale 2 gives 48 by 48. The mode is in the key because disabled icons are fainter; the state
    // is not, because paint ignores it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const QString key = _cacheKey("icon", icon_, color_, size, scale, static_cast<int>(mode));
        QPixmap result;
        if (QPixmapCache::find(key, &result)) return result;
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared before the shape is drawn over it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size * scale), mode, state);
        painter.end();
        result = QPixmap::fromImage(image);
        // Set only after painting. A painter on an image that already had ratio 2 would double its
        // coordinates, and the 48-pixel rectangle passed to paint would run past the edge.
        result.setDevicePixelRatio(scale);
        QPixmapCache::insert(key, result);
        return result;
    }

    // QIcon calls this when a shared icon has to be detached. The caller owns the new engine,
    // which needs nothing beyond the two stored values.
    QIconEngine* clone() const override { return new SvgIconEngine(icon_, color_); }

private:
    AppIcon icon_;
    QColor color_;
};

}  // namespace

// The QIcon takes ownership of the engine. The colour is fixed here, so a change of theme needs a
// new icon.
QIcon AppIcons::icon(AppIcon icon, const QColor& color) { return QIcon(new SvgIconEngine(icon, color)); }

// Gives a square pixmap whose size is in logical pixels: 22 at ratio 1.5 is drawn with 33 by 33
// real ones. The finished result is cached under its own kind, so a repeated request skips both
// the rendering and the tinting. The last key part is 0, since no mode is chosen here.
QPixmap AppIcons::pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio) {
    const QString key = _cacheKey("pixmap", icon, color, QSize(size, size), devicePixelRatio, 0);
    QPixmap result;
    if (QPixmapCache::find(key, &result)) return result;
    result = tinted(AppIcons::icon(icon, color), size, color, devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

// Recolours any icon, using it only as a stencil. It receives a QIcon, from which no key is
// formed, so it draws afresh on each call; callers that repeat a request have to keep the result,
// as pixmap does.
QPixmap AppIcons::tinted(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio) {
    QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, image.width(), image.height()));
    // From here on the fill is kept only where the icon has left something. With an opaque colour,
    // a fully covered pixel takes that colour, a half-covered edge pixel takes it at half
    // strength, and an empty one stays clear. Set before the icon is painted, this mode would
    // leave the image empty, as there would be nothing to draw into.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

// The fixed size equals the pixmap's logical size, so the icon fills the label exactly. The pixmap
// is rendered once, for the pixel ratio the label reports at this moment. The parent owns the
// label; with a null parent that falls to the caller.
QLabel* AppIcons::label(AppIcon icon, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(pixmap(icon, size, color, label->devicePixelRatioF()));
    return label;
}

}  // namespace tarvesk
