#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QLabel;
class QWidget;

namespace tarvesk {

// The application's line icons, drawn from small SVG shapes on a 24-unit grid.
enum class AppIcon {
    dashboard,
    dashboardFilled,
    truck,
    truckFilled,
    timer,
    timerFilled,
    receipt,
    receiptFilled,
    systemUpdate,
    update,
    refresh,
    errorOutline,
    warning,
    info,
    cloudOff,
    visibility,
    visibilityOff,
    accountCircle,
    back,
    chevronBack,
    chevronForward,
    calendar,
    add,
    addCircle,
    personAdd,
    moreVert,
    blocked,
    checkCircle,
    schedule,
    helpCircle,
    note,
    priority,
    // cook sessions
    cooker,
    power,
    phaseLoading,
    phaseBoiling,
    phasePressurizing,
    phaseDrying,
    phaseUnloading,
    phaseRoasting,
    pause,
    play,
    stop,
    bellRinging,
    report,
    review,
    alarm,
    verified,
    check,
    notificationsActive,
    lockScreen,
    battery,
    volumeUp,
    calendarEdit,
    edit,
    // export and backups
    share,
    table,
    image,
    fileUpload,
    backup,
    person,
    logout,
    history,
    deleteOutline,
    // dashboard
    insights,
    settingsSpark,
    cloudDone,
    expandMore,
    expandLess,
    // receipts
    cloudUpload,
    cloudSync,
    brokenImage,
    imageNotSupported,
    pdf,
    close,
    noteEdit,
    documentScanner,
    sparkle,
    // adding receipts from photos
    photoLibrary,
    addPhoto,
    bolt,
    stackedPages,
    summarize,
    quotationSheet,
};

namespace AppIcons {
// An icon in one colour, sharp at every size. The back arrow and the back chevron point to the start
// side of the reading direction, the forward chevron to the end side.
QIcon icon(AppIcon icon, const QColor& color);
QPixmap pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The same shape as the icon's pixmap, in another colour (icons are single-coloured masks).
QPixmap tinted(const QIcon& icon, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// A label of the icon alone, `size` pixels square.
QLabel* label(AppIcon icon, int size, const QColor& color, QWidget* parent);
}  // namespace AppIcons

}  // namespace tarvesk
