/*
 * Checks ordelo::mergeMenus, which joins a frame's grouped menus with a document's into one bar.
 * Each data row gives both inputs and the expected bar as text. merge compares describe() of the
 * result with that text. The rows set the rules: groups ascend, order is kept within a group, and
 * a document group replaces the frame's whole group of that number.
 */
#include "ui/MenuMerge.h"

#include <string>

#include <QTest>

using Menus = std::vector<ordelo::GroupedMenu<std::string>>;

// Lets QTest::addColumn and QFETCH carry Menus values as test data.
Q_DECLARE_METATYPE(Menus)

namespace {

// Writes the menus as blank-separated "group:menu" pairs, so {{0,"X"},{128,"Y"}} gives "0:X 128:Y"
// and a failure shows the whole bar.
QString describe(const Menus &menus)
{
    QStringList parts;
    for (const auto &entry : menus) {
        parts << QStringLiteral("%1:%2").arg(entry.group).arg(QString::fromStdString(entry.menu));
    }
    return parts.join(QLatin1Char(' '));
}

// One menu in group 0 and three in group 9, shared by the first three rows.
const Menus kFrame{{0, "frame File"}, {9, "Window"}, {9, "Cypher"}, {9, "Help"}};

} // namespace

class MenuMergeTest : public QObject {
    Q_OBJECT
private slots:
    void merge_data();
    void merge();
};

void MenuMergeTest::merge_data()
{
    QTest::addColumn<Menus>("frame");
    QTest::addColumn<Menus>("document");
    QTest::addColumn<QString>("bar");

    QTest::newRow("no document menus")
        << kFrame << Menus{} << "0:frame File 9:Window 9:Cypher 9:Help";
    QTest::newRow("document window") << kFrame << Menus{{0, "File"}, {1, "Edit"}, {1, "Options"}}
                                     << "0:File 1:Edit 1:Options 9:Window 9:Cypher 9:Help";
    QTest::newRow("document replaces a whole group")
        << kFrame << Menus{{9, "Tools"}} << "0:frame File 9:Tools";
    QTest::newRow("groups in ascending order, order kept within one")
        << Menus{{5, "A"}, {5, "B"}, {2, "C"}} << Menus{{7, "D"}, {3, "E"}, {3, "F"}}
        << "2:C 3:E 3:F 5:A 5:B 7:D";
    // The frame's groups 0 and 255 with the document's 128 between them: the document's menu lands
    // in the middle, not after the frame's.
    QTest::newRow("document group between frame groups")
        << Menus{{0, "X"}, {255, "Z"}} << Menus{{128, "Y"}} << "0:X 128:Y 255:Z";
}

void MenuMergeTest::merge()
{
    QFETCH(Menus, frame);
    QFETCH(Menus, document);
    QFETCH(QString, bar);
    QCOMPARE(describe(ordelo::mergeMenus(frame, document)), bar);
}

QTEST_MAIN(MenuMergeTest)
#include "menu_merge_test.moc"
