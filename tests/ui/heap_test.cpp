#include "Sanitizer.h"
#include "ui/Heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include <QTest>

namespace {

// Far above the size from which the heap would map each block on its own.
constexpr std::size_t kBlock = std::size_t{128} << 20;

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

long residentPages()
{
    long size = 0;
    long resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident;
}

// What laying a long paragraph out again does to the heap: a large block written and freed.
bool writeBlockAndFree()
{
    char *block = static_cast<char *>(std::malloc(kBlock));
    if (!block) {
        return false;
    }
    std::memset(block, 1, kBlock);
    // The compiler must not drop the block as unused.
    asm volatile("" : : "r"(block) : "memory");
    std::free(block);
    return true;
}

} // namespace

class HeapTest : public QObject {
    Q_OBJECT
private slots:
    void freedBlocksStayUntilReleased();
};

void HeapTest::freedBlocksStayUntilReleased()
{
#ifdef ORDELO_OWN_ALLOCATOR
    QSKIP("the sanitizer's allocator manages its heap itself");
#endif
    ordelo::keepFreedBlocksResident();
    const long pages = static_cast<long>(kBlock) / sysconf(_SC_PAGESIZE);
    QVERIFY(writeBlockAndFree());
    const long residentWhileKept = residentPages();

    // The second block of that size is made of the first one's pages: no new page is faulted in.
    const long faultsBefore = minorFaults();
    QVERIFY(writeBlockAndFree());
    const long faults = minorFaults() - faultsBefore;
    QVERIFY2(
        faults < pages / 10,
        qPrintable(QStringLiteral("%1 pages faulted in for a block of %2").arg(faults).arg(pages)));

    // After a short text nothing is worth the walk: the pages stay for the next allocations.
    ordelo::releaseFreeMemoryAfter(1000);
    QVERIFY(residentWhileKept - residentPages() < pages / 10);

    // After a long one, the pages go back to the system.
    ordelo::releaseFreeMemoryAfter(std::size_t{1} << 20);
    const long released = residentWhileKept - residentPages();
    QVERIFY2(released > pages * 9 / 10,
             qPrintable(QStringLiteral("%1 of %2 pages given back").arg(released).arg(pages)));
}

QTEST_GUILESS_MAIN(HeapTest)
#include "heap_test.moc"
