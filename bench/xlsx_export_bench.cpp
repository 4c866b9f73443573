// The workbook of a week of 2,000 trucks (the week grid and the truck list, as the weekly screen
// exports them) written by ExcelService, against python3-xlsxwriter writing the same cells, formats,
// column widths and right-to-left sheets in the same run, the two writing alternately. Cold is the first
// write of each process; warm the median of the writes after it (--runs=N of them, 7 unless told). Prints
// the ratio, on the clock and in processor time. Both sides deflate at zlib's default level, the one
// libxlsxwriter fixes and Python's zipfile takes unless told: the parts come out the same size.
#include "base/core/trucks/truck_week.h"
#include "base/data/services/excel/excel_service.h"
#include "base/data/services/tables/truck_tables.h"
#include "bench/bench_args.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>

namespace tarvesk {
namespace {

// 40 clients, 2,000 trucks inside one week, a third of them weighed, some late.
QList<ExportTable> weekTables() {
    using test::status;
    const StatusBook book({
        status({.id = "new", .sortOrder = 1, .initial = true, .name = QStringLiteral(u"جديدة"), .color = "#2196F3"}),
        status({.id = "loading", .sortOrder = 2, .name = QStringLiteral(u"تحميل"), .color = "#FF9800"}),
        status(
            {.id = "done", .sortOrder = 3, .final = true, .name = QStringLiteral(u"تم التحميل"), .color = "#4CAF50"}),
        status({.id = "cancelled",
                .sortOrder = 4,
                .cancelled = true,
                .name = QStringLiteral(u"ملغاة"),
                .color = "#9E9E9E"}),
    });
    QList<Client> clients;
    QList<ClientPlan> plans;
    for (int c = 0; c < 40; ++c) {
        const QString id = QStringLiteral("client-%1").arg(c);
        clients.append(Client{id, QStringLiteral(u"مصنع العميل %1").arg(c), c, true});
        plans.append(ClientPlan{id + "-m", id, c % 2 ? PlanUnit::tons : PlanUnit::trucks, 400, PlanPeriod::monthly,
                                QDate(2024, 1, 1), std::nullopt, true});
    }
    const QStringList statuses{"new", "loading", "done", "done", "cancelled"};
    std::mt19937 random(7);
    QList<Delivery> trucks;
    for (int t = 0; t < 2000; ++t) {
        Delivery d;
        d.id = QStringLiteral("truck-%1").arg(t);
        d.clientId = clients[int(random() % 40)].id;
        d.scheduledDate = QDate(2024, 3, 8).addDays(int(random() % 7));
        d.statusId = statuses[int(random() % statuses.size())];
        if (t % 3 == 0) d.weightTons = 5.0 + double(random() % 700) / 100.0;
        d.truckPlate = QStringLiteral(u"ن ط ر %1").arg(1000 + t);
        d.driverName = QStringLiteral(u"السائق %1").arg(t % 90);
        d.createdAt = t;
        trucks.append(d);
    }
    const TruckWeek week = TruckWeek::build(clients, trucks, plans, book, QDate(2024, 3, 11), QDate(2024, 3, 8), 8.5);
    return {TruckTables::truckWeekTable(week), TruckTables::truckWeekListTable(week)};
}

// The same cells the workbook writer writes, as operations for the Python side.
QJsonObject styleOf(bool bold, std::optional<std::uint32_t> bg, bool wrap, bool date, bool centred, int size) {
    QJsonObject s;
    if (bold) s.insert(QStringLiteral(u"bold"), true);
    if (bg) s.insert(QStringLiteral(u"bg_color"), QStringLiteral("#%1").arg(*bg & 0xFFFFFF, 6, 16, QChar(u'0')));
    if (wrap) s.insert(QStringLiteral(u"text_wrap"), true);
    if (date) s.insert(QStringLiteral(u"num_format"), QStringLiteral(u"d/m/yyyy"));
    if (centred) s.insert(QStringLiteral(u"align"), QStringLiteral(u"center"));
    if (size) s.insert(QStringLiteral(u"font_size"), size);
    return s;
}

QJsonArray op(int row, int col, const QString& kind, const QJsonValue& value, const QJsonObject& style) {
    return QJsonArray{row, col, kind, value, style};
}

QJsonArray sheetsOf(const QList<ExportTable>& tables) {
    QJsonArray sheets;
    for (const ExportTable& t : tables) {
        QJsonArray ops;
        ops.append(op(0, 0, QStringLiteral(u"s"), t.title, styleOf(true, {}, false, false, false, 14)));
        int a = 1;
        if (!t.subtitle.isEmpty()) {
            ops.append(op(1, 0, QStringLiteral(u"s"), t.subtitle, {}));
            a = 2;
        }
        for (int c = 0; c < t.headers.size(); ++c)
            ops.append(
                op(a + 1, c, QStringLiteral(u"s"), t.headers[c], styleOf(true, 0xD6E4F0u, false, false, true, 0)));
        for (int r = 0; r < t.rows.size(); ++r) {
            for (int c = 0; c < t.rows[r].size(); ++c) {
                const ExportCell& cell = t.rows[r][c];
                const auto bg = cell.background();
                const bool styled = bg || cell.bold;
                const QJsonObject style = styleOf(cell.bold, bg, styled, cell.date.has_value(), false, 0);
                if (cell.date)
                    ops.append(op(a + 2 + r, c, QStringLiteral(u"d"), cell.date->toString(Qt::ISODate), style));
                else if (cell.value)
                    ops.append(op(a + 2 + r, c, QStringLiteral(u"n"),
                                  std::visit([](auto v) { return double(v); }, *cell.value), style));
                else
                    ops.append(op(a + 2 + r, c, cell.text.isEmpty() ? QStringLiteral(u"b") : QStringLiteral(u"s"),
                                  cell.text, style));
            }
        }
        const int notesRow = a + 3 + int(t.rows.size());
        for (int n = 0; n < t.notes.size(); ++n)
            ops.append(
                op(notesRow + n, 0, QStringLiteral(u"s"), t.notes[n], styleOf(true, {}, false, false, false, 0)));
        QJsonArray widths;
        for (int c = 0; c < t.headers.size(); ++c) {
            qsizetype w = t.headers[c].size();
            for (const auto& cells : t.rows) {
                if (c < cells.size()) {
                    for (const QStringView line : QStringView(cells[c].text).split(u'\n')) w = std::max(w, line.size());
                }
            }
            widths.append(double(std::clamp<qsizetype>(w + 4, 10, 45)));
        }
        sheets.append(QJsonObject{{QStringLiteral(u"name"), t.sheetName},
                                  {QStringLiteral(u"ops"), ops},
                                  {QStringLiteral(u"widths"), widths}});
    }
    return sheets;
}

// Fair to Python: the distinct formats and the dates are resolved before the timed writes, so that a
// write does what ours does (one format per distinct style, each cell written once). It writes once for
// every "run" line on its input and answers with the milliseconds the write took.
const char* kPython = R"PY(
import json, sys, time, datetime
t0 = time.perf_counter()
import xlsxwriter
sheets = json.load(open(sys.argv[1], encoding="utf-8"))
styles, index, prepared = [], {}, []
for s in sheets:
    ops = []
    for row, col, kind, value, style in s["ops"]:
        k = None
        if style:
            key = json.dumps(style, sort_keys=True)
            if key not in index:
                index[key] = len(styles)
                styles.append(style)
            k = index[key]
        if kind == "d": value = datetime.datetime.strptime(value, "%Y-%m-%d")
        ops.append((row, col, kind, value, k))
    prepared.append((s["name"], ops, s["widths"]))
def write(path):
    book = xlsxwriter.Workbook(path)
    formats = [book.add_format(st) for st in styles]
    for name, ops, widths in prepared:
        ws = book.add_worksheet(name)
        ws.right_to_left()
        for row, col, kind, value, k in ops:
            f = None if k is None else formats[k]
            if kind == "s": ws.write_string(row, col, value, f)
            elif kind == "n": ws.write_number(row, col, value, f)
            elif kind == "d": ws.write_datetime(row, col, value, f)
            elif f is not None: ws.write_blank(row, col, None, f)
        for c, w in enumerate(widths): ws.set_column(c, c, w)
    book.close()
print((time.perf_counter() - t0) * 1000, flush=True)
for line in sys.stdin:
    t, c = time.perf_counter(), time.process_time()
    write(sys.argv[2])
    print((time.perf_counter() - t) * 1000, (time.process_time() - c) * 1000, flush=True)
)PY";

// One write: the time on the clock, and the processor time of the writing thread (less moved by the
// machine's load, so a change shows at a busy hour too).
struct Figure {
    double wall = 0;
    double cpu = 0;
};

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Figure median(const QList<Figure>& figures) {
    QList<double> wall;
    QList<double> cpu;
    for (const Figure& f : figures) {
        wall.append(f.wall);
        cpu.append(f.cpu);
    }
    return {median(wall), median(cpu)};
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    using namespace tarvesk;
    const int warmRuns = bench::takeIntArgument(argc, argv, "--runs=", 7);
    QCoreApplication app(argc, argv);
    const QList<ExportTable> tables = weekTables();

    QTemporaryDir dir;
    const QString cells = dir.filePath(QStringLiteral("cells.json"));
    const QString script = dir.filePath(QStringLiteral("write.py"));
    {
        QFile out(cells);
        out.open(QIODevice::WriteOnly);
        out.write(QJsonDocument(sheetsOf(tables)).toJson(QJsonDocument::Compact));
        QFile py(script);
        py.open(QIODevice::WriteOnly);
        py.write(kPython);
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {script, cells, dir.filePath(QStringLiteral("py.xlsx"))});
    // One line each: the start with import and preparation, then the wall and processor time of each write.
    auto answer = [&python]() -> Figure {
        while (!python.canReadLine()) {
            if (!python.waitForReadyRead(300000)) {
                std::fprintf(stderr, "python3-xlsxwriter failed: %s\n", python.readAllStandardError().constData());
                std::exit(1);
            }
        }
        const QList<QByteArray> fields = python.readLine().simplified().split(' ');
        return {fields.value(0).toDouble(), fields.value(1).toDouble()};
    };
    const double pyStart = answer().wall;

    // Ours and Python's writes alternate, so that the machine's load falls on both alike.
    QList<Figure> ours;
    QList<Figure> theirs;
    qsizetype bytes = 0;
    QElapsedTimer timer;
    for (int i = 0; i <= warmRuns; ++i) {
        const double cpu = threadCpuMs();
        timer.start();
        bytes = ExcelService::encode(tables).size();
        ours.append({double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu});
        python.write("run\n");
        theirs.append(answer());
    }
    python.closeWriteChannel();
    python.waitForFinished(30000);

    const Figure cppCold = ours.takeFirst();
    const Figure pyCold = theirs.takeFirst();
    const Figure cppWarm = median(ours);
    const Figure pyWarm = median(theirs);
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    std::printf("week of 2,000 trucks: %lld rows in 2 sheets, workbook %lld bytes, %d warm writes each, load %.1f\n",
                static_cast<long long>(tables[0].rows.size() + tables[1].rows.size()), static_cast<long long>(bytes),
                warmRuns, load);
    std::printf("ExcelService       cold %7.1f ms (cpu %6.1f)   warm %7.1f ms (cpu %6.1f)\n", cppCold.wall, cppCold.cpu,
                cppWarm.wall, cppWarm.cpu);
    std::printf(
        "python3-xlsxwriter cold %7.1f ms (cpu %6.1f)   warm %7.1f ms (cpu %6.1f)   (formats and dates "
        "resolved before; start and import %.0f ms not counted)\n",
        pyCold.wall, pyCold.cpu, pyWarm.wall, pyWarm.cpu, pyStart);
    std::printf("ratio (python / ours): cold %.1fx (cpu %.1fx)   warm %.1fx (cpu %.1fx)\n", pyCold.wall / cppCold.wall,
                pyCold.cpu / cppCold.cpu, pyWarm.wall / cppWarm.wall, pyWarm.cpu / cppWarm.cpu);
    return 0;
}
