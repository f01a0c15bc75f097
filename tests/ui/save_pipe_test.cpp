#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "ui/MDIEdit.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QTest>

using ordelo::test::errorAnswer;
using ordelo::test::FileDesk;
using ordelo::test::Question;

namespace {

// Opens the FIFO for reading and drains it if the save it guards has not come back after a long
// while, so that a save that blocks makes the test fail instead of hang.
class Rescue {
public:
    explicit Rescue(const QString &fifo)
        : m_thread([this, path = QFile::encodeName(fifo)] {
              const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (!m_done && std::chrono::steady_clock::now() < limit) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              if (m_done) {
                  return;
              }
              m_used = true;
              const int fd = ::open(path.constData(), O_RDONLY);
              char sink[65536];
              while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
              }
              ::close(fd);
          })
    {
    }
    Rescue(const Rescue &) = delete;
    Rescue &operator=(const Rescue &) = delete;
    ~Rescue() { finish(); }
    // The save came back; true when it did so by itself.
    bool finish()
    {
        m_done = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return !m_used;
    }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_used{false};
    std::thread m_thread;
};

} // namespace

class SavePipeTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pipeWithoutReader();
    void readerThatStopsReading();

private:
    // Saves a changed document as the FIFO and returns the error it showed.
    QString saveAsFifo();

    std::unique_ptr<FileDesk> m_desk;
    QString m_fifo;
    TEditForm *m_document = nullptr;
};

void SavePipeTest::init()
{
    m_desk = std::make_unique<FileDesk>();
    QVERIFY(m_desk->folder.isValid());
    m_fifo = m_desk->folder.filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
    // Several times what a pipe holds, so that a reader that takes nothing stops the save.
    m_document = &m_desk->open(QStringLiteral("some words\n").repeated(30000));
    m_document->setModified(true);
}

void SavePipeTest::cleanup()
{
    m_desk.reset();
}

QString SavePipeTest::saveAsFifo()
{
    m_desk->script.answerSave(m_fifo);
    m_desk->script.queue(errorAnswer());
    Rescue rescue(m_fifo);
    m_document->Saveas1->trigger();
    if (!rescue.finish()) {
        QTest::qFail("the save waited on the pipe until the test gave it a reader", __FILE__,
                     __LINE__);
    }
    const std::vector<ordelo::test::Asked> errors = m_desk->script.asked(Question::Error);
    return errors.empty() ? QString() : errors.back().text;
}

// Nobody reads the pipe: the save cannot start, and says so at once rather than wait.
void SavePipeTest::pipeWithoutReader()
{
    QCOMPARE(saveAsFifo(), QStringLiteral("Cannot create file %1: %2.")
                               .arg(m_fifo, QString::fromLocal8Bit(std::strerror(ENXIO))));
    QVERIFY(m_document->isModified());
}

// A reader that takes nothing: the save gives up after five seconds without a byte taken.
void SavePipeTest::readerThatStopsReading()
{
    const int reader = ::open(QFile::encodeName(m_fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const QString error = saveAsFifo();
    ::close(reader);
    QCOMPARE(error,
             QStringLiteral("Cannot write file %1: no byte was taken for 5 seconds.").arg(m_fifo));
    QVERIFY(m_document->isModified());
}

QTEST_MAIN(SavePipeTest)
#include "save_pipe_test.moc"
