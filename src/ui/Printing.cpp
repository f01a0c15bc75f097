#include "ui/Printing.h"

#include "ui/ErrorReport.h"
#include "ui/Platform.h"
#include "ui/Texts.h"
#include "ui/view/PrintLayout.h"

#include <memory>
#include <utility>

#include <QPageRanges>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>

namespace ordelo {

namespace {

std::unique_ptr<QPrinter> g_printer;

// Whatever range a dialog let through, the job is the whole text.
void printWholeText(QPrinter &printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    // A range the dialog handed to the print server, as Qt's CUPS job options (key, value...).
    QPrintEngine *engine = printer.printEngine();
    const auto cupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    QStringList options = engine->property(cupsOptions).toStringList();
    bool changed = false;
    for (qsizetype i = 0; i + 1 < options.size();) {
        if (options.at(i) == QLatin1String("page-ranges") ||
            options.at(i) == QLatin1String("page-set")) {
            options.remove(i, 2);
            changed = true;
        } else {
            i += 2;
        }
    }
    if (changed) {
        engine->setProperty(cupsOptions, options);
    }
}

// The job's rules for any text: titled after the file, the whole text, the printable area with
// the printer's own margins and nothing added to them.
void prepareJob(QPrinter &printer, const QString &fileName)
{
    printWholeText(printer);
    printer.setDocName(fileName.left(31));
    printer.setFullPage(false);
    printer.setPageMargins(printer.pageLayout().minimumMargins(), printer.pageLayout().units());
}

} // namespace

QPrinter &printer()
{
    if (!g_printer) {
        g_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return *g_printer;
}

void releasePrinter()
{
    g_printer.reset();
}

void requirePrinter()
{
    if (!platform().hasPrinter()) {
        throw Error(noPrinterText());
    }
}

void printSnapshot(QPrinter &printer, core::TextSnapshot text, const QFont &font,
                   const QColor &color, const QString &fileName)
{
    prepareJob(printer, fileName);
    const view::PrintLayout layout(std::move(text), font, printer);
    QPainter painter;
    // A printer that cannot start the job prints nothing, and says so: most often an output
    // file that cannot be written.
    if (!painter.begin(&printer)) {
        const QString output = printer.outputFileName();
        throw Error(output.isEmpty() ? QStringLiteral("The printer did not start the job")
                                     : cannotCreateText(output));
    }
    painter.setPen(color);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    layout.print(painter, page.size(), [&printer] { return printer.newPage(); });
    painter.end();
}

} // namespace ordelo
