#include "board_line.h"
#include "headless/undelivered_summary.h"
#include "local_broker.h"
#include "local_prometheus.h"
#include "protocol/reading_csv.h"
#include "publish/reading_publisher.h"
#include "server_process.h"
#include "virtual_board.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The real program on its command line and headless, with no display: every run has DISPLAY unset and Qt
// told to use X, so any touch of the window system would end it. The system clock reads as synchronised
// unless a test says otherwise, so that a machine's own clock adds no line.
namespace {
const QByteArray Reply = QByteArray::fromHex("1605320021000000"); // 24.41 degrees

class Program
{
public:
    enum Mode
    {
        Alone,
        // Through `| head -n 1`, whose status is then the program's (pipefail).
        ThroughHead,
        // The window, on Qt's offscreen screen.
        Window,
        // stdout is a pipe of one page whose reader never reads.
        StuckReader,
        // stdout is /dev/full.
        FullStdout
    };

    // `settings`: "Group/Key" -> value, in the run's own ZORVA.conf. `changes`: variables to set, or
    // to unset where the value is null. `prepare` is given the run's home folder, where ZORVA.conf is,
    // just before the program starts.
    explicit Program(const QStringList &arguments, Mode mode = Alone, const QVariantMap &settings = {},
                     const QMap<QString, QString> &changes = {},
                     const std::function<void(const QString &)> &prepare = {})
    {
        {
            QSettings file(m_home.filePath(QStringLiteral("ZORVA.conf")), QSettings::IniFormat);
            for (auto at = settings.cbegin(); at != settings.cend(); ++at)
                file.setValue(at.key(), at.value());
        }
        if (prepare)
            prepare(m_home.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           mode == Window ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("VANTRO_CLOCK_STATE"), QStringLiteral("synchronised"));
        for (auto at = changes.cbegin(); at != changes.cend(); ++at) {
            if (at.value().isNull())
                environment.remove(at.key());
            else
                environment.insert(at.key(), at.value());
        }
        process.setProcessEnvironment(environment);
        if (mode == StuckReader)
            redirectStdoutToStuckPipe();
        if (mode == FullStdout)
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
        if (mode == ThroughHead) {
            process.start(QStringLiteral("bash"),
                          QStringList{QStringLiteral("-c"),
                                      QStringLiteral("set -o pipefail; \"$0\" \"$@\" | head -n 1"),
                                      QStringLiteral(VANTRO_PATH)} +
                              arguments);
        } else {
            process.start(QStringLiteral(VANTRO_PATH), arguments);
        }
        if (m_pipeWriter >= 0)
            ::close(m_pipeWriter);
    }
    ~Program()
    {
        if (m_stuckReader >= 0)
            ::close(m_stuckReader);
    }
    bool finished(int timeoutMs = 10000)
    {
        return process.state() == QProcess::NotRunning ||
               QSignalSpy(&process, &QProcess::finished).wait(timeoutMs);
    }
    bool endedWith(int code)
    {
        return finished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == code;
    }
    // Waits until stdout or stderr holds `lines` lines.
    QList<QByteArray> lines(QProcess::ProcessChannel channel, int lines)
    {
        QByteArray &seen = channel == QProcess::StandardOutput ? m_out : m_err;
        [[maybe_unused]] const bool enough = QTest::qWaitFor(
            [&] {
                seen += channel == QProcess::StandardOutput ? process.readAllStandardOutput()
                                                            : process.readAllStandardError();
                return seen.count('\n') >= lines;
            },
            5000);
        QList<QByteArray> split = seen.split('\n');
        split.removeLast();
        return split;
    }
    QString dataFolder() const
    {
        return m_home.filePath(QStringLiteral("data/vantro/readings"));
    }
    // Readings in the day's file so far.
    qint64 recordedReadings() const
    {
        const QStringList files = QDir(dataFolder()).entryList(QDir::Files);
        return files.isEmpty() ? 0 : fileContents(dataFolder() + u'/' + files.first()).count('\n') - 1;
    }
    // What the stuck reader's pipe holds, taken without waiting.
    QByteArray stuckPipeContents() const
    {
        QByteArray contents(1 << 16, '\0');
        ::fcntl(m_stuckReader, F_SETFL, O_NONBLOCK);
        const ssize_t got = ::read(m_stuckReader, contents.data(), size_t(contents.size()));
        contents.resize(qMax<ssize_t>(got, 0));
        return contents;
    }

    // The reader reads again, until the program has closed stdout.
    QByteArray readStuckPipeToTheEnd()
    {
        QByteArray all;
        ::fcntl(m_stuckReader, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                ssize_t got = 0;
                while ((got = ::read(m_stuckReader, buffer, sizeof buffer)) > 0)
                    all.append(buffer, got);
                return got == 0;
            },
            10000);
        return all;
    }

    QProcess process;

private:
    void redirectStdoutToStuckPipe()
    {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            qFatal("no pipe");
        // One page: it fills after about a hundred lines.
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        m_stuckReader = ends[0];
        m_pipeWriter = ends[1];
        const int writer = m_pipeWriter;
        process.setChildProcessModifier([writer] { ::dup2(writer, STDOUT_FILENO); });
    }

    QTemporaryDir m_home;
    QByteArray m_out;
    QByteArray m_err;
    int m_stuckReader = -1;
    int m_pipeWriter = -1;
};

// A ZORVA.conf written by hand.
std::function<void(const QString &)> handWritten(const QByteArray &text)
{
    return [text](const QString &home) {
        QFile file(home + QStringLiteral("/ZORVA.conf"));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(text).replace("HOME", QFile::encodeName(home)));
    };
}

bool startFrameArrives(BoardLine &board)
{
    QByteArray frame;
    return QTest::qWaitFor([&] { return (frame += board.readPending()).size() >= 6; }, 5000) &&
           frame.startsWith(QByteArray::fromHex("0B0647"));
}
} // namespace

class TestHeadless : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void printsEachReading_data();
    void printsEachReading();
    void endsCleanly_data();
    void endsCleanly();
    void findsTheBoardAgainAfterAnUnplug();
    void aMissingPortIsSaidOnce();
    void theWindowOpensThePortNamed();
    void publishesToTheBroker();
    void prometheusScrapesTheBoard();
    void metricsOnAPortInUseEndTheRun();
    void recordingResumesAfterTheFolderIsRemoved();
    void recordsWhenAskedOrSet_data();
    void recordsWhenAskedOrSet();
    void recordsIntoTheFolderAsWritten_data();
    void recordsIntoTheFolderAsWritten();
    void limitsAsWritten_data();
    void limitsAsWritten();
    void aSettingsFileThatIsAFifoIsLeftAlone();
    void aReaderThatStopsHoldsUpNothing();
    void theLastLinesWaitForASlowReader();
    void aFailingStdoutIsSaid_data();
    void aFailingStdoutIsSaid();
    void anUnsynchronisedClockIsSaid_data();
    void anUnsynchronisedClockIsSaid();
    void theWindowWithNoDisplaySaysSo_data();
    void theWindowWithNoDisplaySaysSo();
    void theWindowPassesOnQtsMessages();
    void whatTheBrokerNeverHadIsSaidAtTheEnd();
    void undeliveredCountsWaitingAndDropped_data();
    void undeliveredCountsWaitingAndDropped();
};

void TestHeadless::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    // The platform as built; on an x86_64 Linux "vantro 1.00 (Linux x86_64)".
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << "vantro 1.00 (Linux " + QSysInfo::buildCpuArchitecture().toLatin1() + ")\n";
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--headless");
    QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << QByteArray();
    QTest::newRow("stray argument") << QStringList{"ttyACM0"} << 2 << QByteArray();
    QTest::newRow("bad format") << QStringList{"--headless", "--format", "xml"} << 2 << QByteArray();
    QTest::newRow("count of none") << QStringList{"--headless", "--count", "0"} << 2 << QByteArray();
    QTest::newRow("count not a number") << QStringList{"--headless", "--count", "3x"} << 2 << QByteArray();
    QTest::newRow("empty port") << QStringList{"--headless", "--port", ""} << 2 << QByteArray();
    QTest::newRow("offset with a comma") << QStringList{"--offset", "1,5"} << 2 << QByteArray();
    QTest::newRow("offset of three decimals")
        << QStringList{"--headless", "--offset", "0.125"} << 2 << QByteArray();
    QTest::newRow("list ports") << QStringList{"--list-ports"} << 0 << QByteArray();
    QTest::newRow("count without headless") << QStringList{"--count", "3"} << 2 << QByteArray();
    QTest::newRow("password in the broker's address")
        << QStringList{"--headless", "--mqtt", "mqtt://lab:secret@broker"} << 2 << QByteArray();
    QTest::newRow("id that reaches into other topics")
        << QStringList{"--headless", "--mqtt", "mqtt://broker", "--mqtt-id", "lab/#"} << 2 << QByteArray();
}

void TestHeadless::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    Program program(arguments);
    QVERIFY(program.endedWith(exitCode));
    const QByteArray out = program.process.readAllStandardOutput();
    const QByteArray err = program.process.readAllStandardError();
    if (exitCode == 0) {
        QVERIFY2(out.contains(output), out.constData());
        QVERIFY(err.isEmpty());
        // The port list: five tab-separated fields a line, however many ports this machine has.
        for (const QByteArray &port : out.split('\n'))
            QVERIFY(arguments.first() != QLatin1String("--list-ports") || port.isEmpty() ||
                    port.count('\t') == 4);
    } else {
        // One line saying what is wrong, nothing on stdout.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY(err.startsWith("vantro: "));
        QVERIFY(out.isEmpty());
    }
}

void TestHeadless::printsEachReading_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv, recording") << "csv";
    QTest::newRow("json") << "json";
    QTest::newRow("influx, calibrated") << "influx";
}

void TestHeadless::printsEachReading()
{
    QFETCH(QString, format);
    const bool csv = format == QLatin1String("csv");
    BoardLine board;
    const bool influx = format == QLatin1String("influx");
    QStringList arguments{"--headless", "--port", board.portPath(), "--count", "2", "--format", format};
    if (csv)
        arguments << QStringLiteral("--record");
    if (influx)
        arguments << QStringLiteral("--offset") << QStringLiteral("-1.5");
    Program program(arguments);
    QVERIFY(startFrameArrives(board));
    board.write(Reply);
    // Each line is out as its reading arrives, not when the program ends.
    QCOMPARE(program.lines(QProcess::StandardOutput, csv ? 2 : 1).size(), csv ? 2 : 1);
    board.write(QByteArray::fromHex("1605330021000000"));
    QVERIFY(program.endedWith(0));
    const QList<QByteArray> lines = program.lines(QProcess::StandardOutput, csv ? 3 : 2);
    if (csv) {
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0] + '\n', QByteArray(ReadingCsv::Header));
        QVERIFY(ReadingCsv::parseLine(lines[1].constBegin(), lines[1].constEnd()));
        QVERIFY(lines[1].endsWith(",24.41,50,0") && lines[2].endsWith(",24.90,51,0"));
        // --record wrote the same lines to the day's file.
        const QStringList files = QDir(program.dataFolder()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(fileContents(program.dataFolder() + QLatin1Char('/') + files.first()),
                 lines.join('\n') + '\n');
    } else if (influx) {
        // The temperature calibrated, the bytes the board's own, the time in nanoseconds.
        const QByteArray series = "vantro_temperature,port=" + board.portPath().section(u'/', -1).toUtf8();
        QVERIFY2(lines.value(0).startsWith(series + " celsius=22.91,low=50i,high=0i 1"), lines.value(0));
        QVERIFY2(lines.value(1).startsWith(series + " celsius=23.40,low=51i,high=0i 1"), lines.value(1));
        QCOMPARE(lines[1].mid(lines[1].lastIndexOf(' ') + 1).size(), 19);
    } else {
        QCOMPARE(lines.size(), 2);
        const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(first.value(QStringLiteral("celsius")).toDouble(), 24.41);
        QCOMPARE(first.value(QStringLiteral("low")).toInt(), 50);
        QCOMPARE(first.value(QStringLiteral("high")).toInt(), 0);
        QCOMPARE(first.value(QStringLiteral("time")).toString().size(), 29);
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("celsius")).toDouble(),
                 24.90);
    }
    QVERIFY(program.lines(QProcess::StandardError, 2).constLast().endsWith(" is open"));
}

void TestHeadless::endsCleanly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT") << "SIGINT";
    QTest::newRow("stdout closed") << "stdout closed";
}

void TestHeadless::endsCleanly()
{
    QFETCH(QString, how);
    BoardLine board;
    const bool closed = how == QLatin1String("stdout closed");
    Program program({"--headless", "--port", board.portPath()},
                    closed ? Program::ThroughHead : Program::Alone);
    QVERIFY(startFrameArrives(board));
    if (closed) {
        // `head` has taken its one line, the header, and gone: the next reading finds stdout closed.
        QCOMPARE(program.lines(QProcess::StandardOutput, 1).first() + '\n', QByteArray(ReadingCsv::Header));
        board.write(Reply);
    } else {
        ::kill(pid_t(program.process.processId()), how == QLatin1String("SIGTERM") ? SIGTERM : SIGINT);
    }
    QVERIFY(program.endedWith(0));
    QVERIFY(!program.process.readAllStandardError().contains("rror"));
}

void TestHeadless::findsTheBoardAgainAfterAnUnplug()
{
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("board"));
    auto board = std::make_unique<BoardLine>();
    QVERIFY(QFile::link(board->portPath(), device));
    Program program({"--headless", "--port", device});
    QVERIFY(startFrameArrives(*board));

    board->hangUp();
    QVERIFY(QFile::remove(device));
    QVERIFY(program.lines(QProcess::StandardError, 3)
                .constLast()
                .startsWith("Lost the board on " + device.toUtf8()));
    board = std::make_unique<BoardLine>();
    QVERIFY(QFile::link(board->portPath(), device));
    QVERIFY(startFrameArrives(*board));
    QCOMPARE(program.lines(QProcess::StandardError, 5).constLast(), device.toUtf8() + " is open");
    board->write(Reply);
    QVERIFY(program.lines(QProcess::StandardOutput, 2).constLast().endsWith(",24.41,50,0"));
}

void TestHeadless::aMissingPortIsSaidOnce()
{
    Program program({"--headless", "--port", "/dev/vantro-no-such-board"});
    QVERIFY(program.lines(QProcess::StandardError, 2)
                .constLast()
                .startsWith("Cannot open /dev/vantro-no-such-board: "));
    // Two more attempts, 2 s apart, fail the same way and say nothing new.
    QTest::qWait(2 * 2000 + 500);
    QCOMPARE(program.lines(QProcess::StandardError, 2).size(), 2);
    QCOMPARE(program.process.state(), QProcess::Running);
    program.process.terminate();
    QVERIFY(program.endedWith(0));
}

void TestHeadless::theWindowOpensThePortNamed()
{
    BoardLine board;
    Program program({"--port", board.portPath()}, Program::Window);
    // The saved name is COM1; the window's first attempt, 2 s after start, opens the port named instead.
    QVERIFY(startFrameArrives(board));
    program.process.terminate();
    QVERIFY(program.finished());
}

void TestHeadless::publishesToTheBroker()
{
    LocalBroker broker;
    QVERIFY(broker.start());
    Subscriber subscriber(broker, QStringLiteral("vantro/lab3/#"));
    QVERIFY(subscriber.subscribed());
    BoardLine board;
    // An alert limit below the board's temperature: the alert goes to stderr and to the broker.
    Program program({"--headless", "--port", board.portPath(), "--format", "json", "--mqtt", broker.url(),
                     "--mqtt-id", "lab3"},
                    Program::Alone, {{QStringLiteral("Alerts/High"), QStringLiteral("24")}});
    QVERIFY(startFrameArrives(board));
    QVERIFY(program.lines(QProcess::StandardError, 3).constLast().startsWith("Publishing to the broker at"));
    board.write(Reply);
    const QByteArray printed = program.lines(QProcess::StandardOutput, 1).constFirst();
    QVERIFY(subscriber.waitFor(7));
    // The board link comes up with its first reading, before the reading goes out.
    QCOMPARE(subscriber.messages().mid(0, 6),
             (QStringList{QStringLiteral("vantro/lab3/availability online"),
                          QStringLiteral("vantro/lab3/board offline"),
                          QStringLiteral("vantro/lab3/waiting 0"), QStringLiteral("vantro/lab3/board online"),
                          QStringLiteral("vantro/lab3/temperature 24.41"),
                          QStringLiteral("vantro/lab3/reading ") + QString::fromUtf8(printed)}));
    QVERIFY(subscriber.messages()[6].startsWith(QStringLiteral("vantro/lab3/alert {")));
    QCOMPARE(QString::fromUtf8(program.lines(QProcess::StandardError, 4).constLast()),
             QStringLiteral("Alert: 24.41 \u00B0C is above the high limit of 24.00 \u00B0C"));
    program.process.terminate();
    QVERIFY(program.endedWith(0));
    QVERIFY(subscriber.waitFor(9));
    QVERIFY(subscriber.messages().indexOf(QStringLiteral("vantro/lab3/board offline"), 7) > 0);
    QCOMPARE(subscriber.messages().constLast(), QStringLiteral("vantro/lab3/availability offline"));
}

void TestHeadless::prometheusScrapesTheBoard()
{
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(freePorts(1).constFirst());
    BoardLine board;
    Program program({"--headless", "--port", board.portPath(), "--metrics", listen, "--offset", "0.5"});
    QVERIFY(startFrameArrives(board));
    QTimer replies; // the board answering, five times a second
    QObject::connect(&replies, &QTimer::timeout, [&board] { board.write(Reply); });
    replies.start(200);
    LocalPrometheus prometheus(listen);
    QVERIFY2(prometheus.start(), prometheus.log());
    QTRY_COMPARE_WITH_TIMEOUT(prometheus.value(QStringLiteral("vantro_temperature_celsius")),
                              QStringLiteral("24.91"), 30000);
    const std::optional<QJsonArray> samples = prometheus.query(QStringLiteral("vantro_temperature_celsius"));
    QVERIFY(samples && !samples->isEmpty());
    QCOMPARE(samples->at(0)[QStringLiteral("metric")][QStringLiteral("port")].toString(), board.portPath());
    QCOMPARE(prometheus.value(QStringLiteral("vantro_board_up")), QStringLiteral("1"));
    program.process.terminate();
    QVERIFY(program.endedWith(0));
}

void TestHeadless::metricsOnAPortInUseEndTheRun()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost));
    BoardLine board;
    Program program({"--headless", "--port", board.portPath(), "--metrics",
                     QStringLiteral("127.0.0.1:%1").arg(holder.serverPort())});
    QVERIFY(program.endedWith(2));
    const QList<QByteArray> said = program.lines(QProcess::StandardError, 1);
    QVERIFY2(said.size() == 1 && said[0].startsWith("vantro: cannot listen for metrics on 127.0.0.1:"),
             said.value(0).constData());
    QVERIFY(program.process.readAllStandardOutput().isEmpty());
}

void TestHeadless::recordingResumesAfterTheFolderIsRemoved()
{
    BoardLine board;
    Program program({"--headless", "--port", board.portPath(), "--record"});
    QVERIFY(startFrameArrives(board));
    board.write(Reply);
    QCOMPARE(program.lines(QProcess::StandardOutput, 2).size(), 2);
    const QDir folder(program.dataFolder());
    QCOMPARE(folder.entryList(QDir::Files).size(), 1);
    const QString file = folder.filePath(folder.entryList(QDir::Files).constFirst());
    QVERIFY(QDir(program.dataFolder()).removeRecursively());

    // The next reading finds the file gone; one at least 2 s later makes the folder and the file again.
    qsizetype printed = 2;
    QVERIFY(QTest::qWaitFor(
        [&] {
            board.write(Reply);
            printed = program.lines(QProcess::StandardOutput, int(printed) + 1).size();
            return QFileInfo::exists(file);
        },
        10000));
    QTRY_VERIFY(program.lines(QProcess::StandardError, 0).constLast().startsWith("Recording again to "));
    program.process.terminate();
    QVERIFY(program.endedWith(0));

    const QList<QByteArray> said = program.lines(QProcess::StandardError, 0);
    const auto saying = [&said](const QByteArray &start) {
        return std::count_if(said.cbegin(), said.cend(),
                             [&](const QByteArray &l) { return l.startsWith(start); });
    };
    QCOMPARE(saying("Recording failed, trying again: " + file.toUtf8() + ": the file was deleted"), 1);
    QCOMPARE(saying("Recording failed"), 1);
    QCOMPARE(saying("Recording again to " + file.toUtf8() + "; "), 1);
    // The file holds the readings since it came back: the last of those printed.
    const QByteArray recorded = fileContents(file);
    QVERIFY(recorded.startsWith(ReadingCsv::Header));
    const QByteArray lines = recorded.sliced(qstrlen(ReadingCsv::Header));
    QVERIFY(!lines.isEmpty());
    QVERIFY(program.lines(QProcess::StandardOutput, 0).join('\n').append('\n').endsWith(lines));
}

void TestHeadless::recordsWhenAskedOrSet_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<bool>("records");
    const QStringList once{"--count", "1"};
    QTest::newRow("neither") << once << QVariantMap() << false;
    QTest::newRow("--record") << once + QStringList{"--record"} << QVariantMap() << true;
    QTest::newRow("Enabled in ZORVA.conf") << once << QVariantMap{{"Recording/Enabled", true}} << true;
    QTest::newRow("Enabled off") << once << QVariantMap{{"Recording/Enabled", false}} << false;
}

// A system service has no window to tick "Record" in: the setting alone turns recording on.
void TestHeadless::recordsWhenAskedOrSet()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVariantMap, settings);
    QFETCH(bool, records);
    BoardLine board;
    Program program(QStringList{"--headless", "--port", board.portPath()} + arguments, Program::Alone,
                    settings);
    QVERIFY(startFrameArrives(board));
    board.write(Reply);
    QVERIFY(program.endedWith(0));
    QCOMPARE(program.recordedReadings(), records ? 1 : 0);
    QCOMPARE(QFileInfo::exists(program.dataFolder()), records);
}

void TestHeadless::recordsIntoTheFolderAsWritten_data()
{
    QTest::addColumn<QByteArray>("folder"); // HOME: the run's home folder
    QTest::addColumn<QByteArray>("said");   // on stderr, when it does not record
    QTest::newRow("comma") << QByteArray("HOME/with,comma") << QByteArray();
    QTest::newRow("semicolon") << QByteArray("HOME/with;semicolon") << QByteArray();
    QTest::newRow("relative") << QByteArray("readings")
                              << QByteArray("Not recording: readings: a relative folder is refused; name it "
                                            "from / or ~/");
}

void TestHeadless::recordsIntoTheFolderAsWritten()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, said);
    BoardLine board;
    QString home;
    Program program({"--headless", "--port", board.portPath(), "--record", "--count", "1"}, Program::Alone,
                    {}, {}, [&](const QString &path) {
                        home = path;
                        handWritten("[Recording]\nFolder=" + folder + '\n')(path);
                    });
    QVERIFY(startFrameArrives(board));
    board.write(Reply);
    QVERIFY(program.endedWith(0));
    const QString expected = QString::fromUtf8(folder).replace(QStringLiteral("HOME"), home);
    if (said.isEmpty()) {
        QCOMPARE(QDir(expected).entryList(QDir::Files).size(), 1);
    } else {
        QVERIFY(program.lines(QProcess::StandardError, 2).contains(said));
        QVERIFY(!QFileInfo::exists(expected));
    }
    QVERIFY(!QFileInfo::exists(program.dataFolder()));
}

void TestHeadless::limitsAsWritten_data()
{
    QTest::addColumn<QByteArray>("alerts");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("a comma") << QByteArray("High=1,5")
                             << QByteArray("Alert: 24.41 \xC2\xB0"
                                           "C is above the high limit of 1.50 \xC2\xB0"
                                           "C");
    QTest::newRow("not a number") << QByteArray("High=nan")
                                  << QByteArray(
                                         "ZORVA.conf [Alerts] High: \"nan\" is not a temperature (digits 0-9 "
                                         "with one point or comma); the high limit is off");
    QTest::newRow("low above high") << QByteArray("High=20\nLow=30")
                                    << QByteArray("ZORVA.conf [Alerts] Low: 30.00 is above High, 20.00; both "
                                                  "limits are off");
}

void TestHeadless::limitsAsWritten()
{
    QFETCH(QByteArray, alerts);
    QFETCH(QByteArray, said);
    BoardLine board;
    Program program({"--headless", "--port", board.portPath(), "--count", "1"}, Program::Alone, {}, {},
                    handWritten("[Alerts]\n" + alerts + '\n'));
    QVERIFY(startFrameArrives(board));
    board.write(Reply);
    QVERIFY(program.endedWith(0));
    const QList<QByteArray> lines = program.lines(QProcess::StandardError, 0);
    QVERIFY2(lines.contains(said), lines.join('\n').constData());
    // A limit refused is off: no alert.
    QCOMPARE(lines.join('\n').contains("Alert: "), said.startsWith("Alert: "));
}

void TestHeadless::aSettingsFileThatIsAFifoIsLeftAlone()
{
    BoardLine board;
    QString settings;
    Program program({"--headless", "--port", board.portPath(), "--count", "1"}, Program::Alone, {}, {},
                    [&settings](const QString &home) {
                        settings = home + QStringLiteral("/ZORVA.conf");
                        ::mkfifo(QFile::encodeName(settings).constData(), 0600);
                    });
    QVERIFY(startFrameArrives(board));
    board.write(Reply);
    QVERIFY(program.endedWith(0));
    QCOMPARE(program.lines(QProcess::StandardError, 1).constFirst(),
             "Settings not read, the defaults are in use: " + settings.toUtf8() +
                 ": it is not a regular file");
    QVERIFY(program.lines(QProcess::StandardOutput, 2).constLast().endsWith(",24.41,50,0"));
}

void TestHeadless::aReaderThatStopsHoldsUpNothing()
{
    BoardOptions options;
    options.intervalMs = 10;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> quiet(std::fopen("/dev/null", "w"), &std::fclose);
    VirtualBoard board(options, quiet.get());
    QString error;
    QVERIFY2(board.start(error), qPrintable(error));
    Program program({"--headless", "--port", board.portPath(), "--record"}, Program::StuckReader);
    // The page holds about a hundred lines: three times as many readings are taken while it stays full.
    QTRY_VERIFY_WITH_TIMEOUT(program.recordedReadings() >= 300, 30000);
    QCOMPARE(program.process.state(), QProcess::Running);
    ::kill(pid_t(program.process.processId()), SIGTERM);
    QVERIFY(program.endedWith(0));

    // Whole lines only, the header first; every line the pipe did not take is counted, and said once.
    const QByteArray taken = program.stuckPipeContents();
    QVERIFY(taken.startsWith(ReadingCsv::Header) && taken.endsWith('\n'));
    const qint64 notTaken = 1 + program.recordedReadings() - taken.count('\n');
    QVERIFY(notTaken >= 200);
    const QByteArray said = program.process.readAllStandardError();
    QCOMPARE(said.count("not written to stdout"), 1);
    QVERIFY2(said.contains(QByteArray::number(notTaken) + " lines were not written to stdout"),
             said.constData());
}

void TestHeadless::theLastLinesWaitForASlowReader()
{
    BoardOptions options;
    options.intervalMs = 10;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> quiet(std::fopen("/dev/null", "w"), &std::fclose);
    VirtualBoard board(options, quiet.get());
    QString error;
    QVERIFY2(board.start(error), qPrintable(error));
    // Twice what the page holds: the run has all its readings while the reader is still away.
    Program program({"--headless", "--port", board.portPath(), "--record", "--count", "200"},
                    Program::StuckReader);
    QTRY_COMPARE_WITH_TIMEOUT(program.recordedReadings(), 200, 30000);
    QVERIFY(!program.finished(200));
    const QByteArray read = program.readStuckPipeToTheEnd();
    QVERIFY(program.endedWith(0));
    QCOMPARE(read.count('\n'), 1 + 200);
    QVERIFY(!program.process.readAllStandardError().contains("stdout"));
}

void TestHeadless::aFailingStdoutIsSaid_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("header") << "csv";
    QTest::newRow("first reading") << "json";
}

void TestHeadless::aFailingStdoutIsSaid()
{
    QFETCH(QString, format);
    BoardLine board;
    Program program({"--headless", "--port", board.portPath(), "--format", format}, Program::FullStdout);
    if (format == QLatin1String("json")) {
        QVERIFY(startFrameArrives(board));
        board.write(Reply);
    }
    QVERIFY(program.endedWith(1));
    const QByteArray said = program.process.readAllStandardError();
    QCOMPARE(said.count("Cannot write to stdout: No space left on device\n"), 1);
}

void TestHeadless::anUnsynchronisedClockIsSaid_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QByteArrayList>("said");
    const QByteArray waiting("Waiting to open the port");
    QTest::newRow("not synchronised")
        << "unsynchronised"
        << QByteArrayList{
               "The system clock is not synchronised: readings are stamped with a time that may be "
               "wrong",
               waiting};
    QTest::newRow("synchronised") << "synchronised" << QByteArrayList{waiting};
}

void TestHeadless::anUnsynchronisedClockIsSaid()
{
    QFETCH(QString, clock);
    QFETCH(QByteArrayList, said);
    Program program({"--headless", "--port", "/dev/vantro-no-such-board"}, Program::Alone, {},
                    {{QStringLiteral("VANTRO_CLOCK_STATE"), clock}});
    // Said before anything else, and the run goes on as ever.
    const QList<QByteArray> lines = program.lines(QProcess::StandardError, int(said.size()) + 1);
    QCOMPARE(lines.size(), said.size() + 1);
    QCOMPARE(lines.mid(0, said.size()), said);
    QVERIFY(lines.constLast().startsWith("Cannot open"));
    program.process.terminate();
    QVERIFY(program.endedWith(0));
}

void TestHeadless::theWindowWithNoDisplaySaysSo_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("none named") << QString() << QByteArray("neither DISPLAY nor WAYLAND_DISPLAY is set");
    QTest::newRow("one that is not there") << ":65000" << QByteArray("the display :65000");
}

void TestHeadless::theWindowWithNoDisplaySaysSo()
{
    QFETCH(QString, display);
    QFETCH(QByteArray, said);
    // Qt's own choice of platform, X here.
    Program program({}, Program::Alone, {},
                    {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
                     {QStringLiteral("WAYLAND_DISPLAY"), QString()},
                     {QStringLiteral("XDG_SESSION_TYPE"), QString()},
                     {QStringLiteral("DISPLAY"), display}});
    QVERIFY(program.endedWith(1));
    const QByteArray err = program.process.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY2(err.startsWith("vantro: cannot open ") && err.contains(said) && err.contains("--headless"),
             err.constData());
}

void TestHeadless::theWindowPassesOnQtsMessages()
{
    // What Qt says while the window reaches the display is held, and passed on once it has.
    Program program({"--port", "/dev/vantro-no-such-board"}, Program::Window, {},
                    {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.plugin=true")}});
    const QList<QByteArray> lines = program.lines(QProcess::StandardError, 1);
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.first().startsWith("qt.qpa.plugin: ") && lines.first().contains("offscreen"),
             lines.first().constData());
    program.process.terminate();
    QVERIFY(program.finished());
}

void TestHeadless::whatTheBrokerNeverHadIsSaidAtTheEnd()
{
    LocalBroker away; // never started: nothing answers on its port
    BoardLine board;
    Program program({"--headless", "--port", board.portPath(), "--mqtt", away.url()});
    QVERIFY(startFrameArrives(board));
    board.write(Reply);
    QCOMPARE(program.lines(QProcess::StandardOutput, 2).size(), 2);
    board.write(Reply);
    QCOMPARE(program.lines(QProcess::StandardOutput, 3).size(), 3);
    program.process.terminate();
    QVERIFY(program.endedWith(0));
    QCOMPARE(program.lines(QProcess::StandardError, 1).constLast(),
             QByteArray("2 readings were not delivered to the broker"));
}

void TestHeadless::undeliveredCountsWaitingAndDropped_data()
{
    QTest::addColumn<qint64>("readings");
    QTest::addColumn<QString>("said");
    QTest::newRow("none") << qint64(0) << QString();
    QTest::newRow("waiting") << qint64(3) << "3 readings were not delivered to the broker";
    QTest::newRow("waiting and dropped")
        << ReadingPublisher::QueueCapacity + 2 << "100002 readings were not delivered to the broker";
}

void TestHeadless::undeliveredCountsWaitingAndDropped()
{
    QFETCH(qint64, readings);
    QFETCH(QString, said);
    LocalBroker away;
    QString error;
    const std::optional<BrokerAddress> address = BrokerAddress::parse(away.url(), error);
    QVERIFY2(address, qPrintable(error));
    ReadingPublisher publisher(*address, QStringLiteral("lab3"), {});
    for (qint64 i = 0; i < readings; ++i)
        publisher.publishReading(Reading::fromRaw(i, 2000));
    QCOMPARE(undeliveredSummary(publisher), said);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
