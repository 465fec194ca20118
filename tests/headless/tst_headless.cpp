#include "board_line.h"
#include "board_play.h"
#include "protocol/reading_csv.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

#include "local_broker.h"
#ifdef Q_OS_WIN
#include "zorva_registry.h"

#include <string>
#include <windows.h>
#else
#include "headless/undelivered_summary.h"
#include "http_client.h"
#include "local_prometheus.h"
#include "publish/reading_publisher.h"
#include "server_process.h"
#include "virtual_board.h"

#include <QtNetwork/QTcpServer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The real programs on their command lines: `vantro` headless or starting the window, and the window's own
// program. On Linux every headless run has DISPLAY unset and Qt told to use X, so any touch of the window
// system would end it, and the window shows on Qt's offscreen screen; on Windows they run under Wine, against
// a COM port that a helper plays from the Linux side. The system clock reads as synchronised unless a test
// says otherwise, so that a machine's own clock adds no line.
namespace {
const QByteArray Reply = QByteArray::fromHex("1605320021000000"); // 24.41 degrees
#ifdef Q_OS_WIN
// A program's first start in a Wine prefix loads Qt's libraries, and the window's its platform plugin, for
// the first time.
constexpr int StartMs = 60000;
const wchar_t *const Title = L"ZORVA - Vantro V1.1";
const QString Screen = QStringLiteral("windows");
#else
constexpr int StartMs = 10000;
const QString Screen = QStringLiteral("offscreen");
#endif
// What endsCleanly's rows do in place of a signal.
constexpr int StdoutClosed = -1;

// The programs of this build, or those of the folder that VANTRO_INSTALLED names: the Windows installer's
// test runs the installed window against the same board.
QString programPath(const char *built)
{
    const QString installed = qEnvironmentVariable("VANTRO_INSTALLED");
    const QString path = QString::fromUtf8(built);
    return installed.isEmpty() ? path : installed + u'/' + QFileInfo(path).fileName();
}

class Program
{
public:
    enum Mode
    {
        Alone,
        // stdout is a pipe of the test's own, whose reading end the test can close.
        OwnStdout,
        // `vantro` starting the window.
        Window,
        // The same, vantro's own name quoted on its command line as a shell quotes a folder with blanks.
        WindowQuotedName,
        // The window's own program.
        WindowProgram,
#ifndef Q_OS_WIN
        // stdout is a pipe of one page whose reader never reads.
        StuckReader,
        // stdout is /dev/full.
        FullStdout
#endif
    };

    // `settings`: "Group/Key" -> value, in the run's own ZORVA.conf (on Windows in the registry, where every
    // other setting is cleared first). `changes`: variables to set, or to unset where the value is null.
    // `prepare` is given the run's home folder, where ZORVA.conf is, just before the program starts.
    explicit Program(const QStringList &arguments, Mode mode = Alone, const QVariantMap &settings = {},
                     const QMap<QString, QString> &changes = {},
                     const std::function<void(const QString &)> &prepare = {})
    {
        writeSettings(settings);
        if (prepare)
            prepare(m_home.path());
        const bool window = mode == Window || mode == WindowQuotedName || mode == WindowProgram;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
        // A desktop program has no console: what it logs reaches stderr only when asked to.
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        if (window)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), Screen);
        if (mode == WindowQuotedName)
            quoteOwnName();
#else
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), window ? Screen : QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        if (mode == FullStdout)
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
        if (mode == StuckReader)
            openOwnStdout(true);
#endif
        environment.insert(QStringLiteral("VANTRO_CLOCK_STATE"), QStringLiteral("synchronised"));
        for (auto at = changes.cbegin(); at != changes.cend(); ++at) {
            if (at.value().isNull())
                environment.remove(at.key());
            else
                environment.insert(at.key(), at.value());
        }
        process.setProcessEnvironment(environment);
        if (mode == OwnStdout)
            openOwnStdout(false);
        process.start(programPath(mode == WindowProgram ? VANTRO_WINDOW_PATH : VANTRO_PATH), arguments);
        closePipe(m_stdoutWriter);
    }
    ~Program()
    {
        closeStdout();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    Q_DISABLE_COPY_MOVE(Program)

    bool finished(int timeoutMs = StartMs)
    {
        return process.state() == QProcess::NotRunning ||
               QSignalSpy(&process, &QProcess::finished).wait(timeoutMs);
    }
    bool endedWith(int code)
    {
        if (finished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == code)
            return true;
        qWarning("%s with %d; stderr: %s",
                 process.state() == QProcess::NotRunning ? "ended" : "still running", process.exitCode(),
                 lines(QProcess::StandardError, 0).join('\n').constData());
        return false;
    }
    // Waits until stdout or stderr holds `lines` lines.
    QList<QByteArray> lines(QProcess::ProcessChannel channel, int lines)
    {
        const bool out = channel == QProcess::StandardOutput;
        QByteArray &seen = out ? m_out : m_err;
        [[maybe_unused]] const bool enough = QTest::qWaitFor(
            [&] {
                if (!out)
                    seen += process.readAllStandardError();
                else
                    seen += m_stdoutReader != NoPipe ? readOwnStdout() : process.readAllStandardOutput();
                return seen.count('\n') >= lines;
            },
            StartMs);
        QList<QByteArray> split = seen.split('\n');
        split.removeLast();
        return split;
    }
    // The reader of the test's own stdout goes away.
    void closeStdout()
    {
        closePipe(m_stdoutReader);
    }
    // What a service manager or a user does to end it: SIGTERM, or on Windows Ctrl+C.
    void askToEnd()
    {
#ifdef Q_OS_WIN
        interrupt(CTRL_C_EVENT);
#else
        interrupt(SIGTERM);
#endif
    }
    // SIGINT or SIGTERM; on Windows a console event, to every process on the console the test has made.
    void interrupt(int signal)
    {
#ifdef Q_OS_WIN
        // The test ignores it itself, now that the program runs: a child inherits the choice.
        SetConsoleCtrlHandler(nullptr, TRUE);
        GenerateConsoleCtrlEvent(DWORD(signal), 0);
#else
        ::kill(pid_t(process.processId()), signal);
#endif
    }
#ifndef Q_OS_WIN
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
    // The reader reads again, until the program has closed stdout.
    QByteArray readOwnStdoutToTheEnd()
    {
        QByteArray all;
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] {
                all += readOwnStdout();
                return m_stdoutEnded;
            },
            10000);
        return all;
    }
#endif
    // What the test's own stdout holds, taken without waiting.
    QByteArray readOwnStdout()
    {
#ifdef Q_OS_WIN
        DWORD waiting = 0;
        if (!PeekNamedPipe(m_stdoutReader, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
            return {};
        QByteArray bytes(qsizetype(waiting), '\0');
        DWORD got = 0;
        ReadFile(m_stdoutReader, bytes.data(), waiting, &got, nullptr);
        bytes.truncate(qsizetype(got));
        return bytes;
#else
        QByteArray all;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(m_stdoutReader, buffer, sizeof buffer)) > 0)
            all.append(buffer, got);
        m_stdoutEnded = got == 0;
        return all;
#endif
    }

    QProcess process;

private:
#ifdef Q_OS_WIN
    using Pipe = HANDLE;
    static constexpr Pipe NoPipe = nullptr;
#else
    using Pipe = int;
    static constexpr Pipe NoPipe = -1;
#endif

    void writeSettings(const QVariantMap &settings)
    {
#ifdef Q_OS_WIN
        // The programs read the settings of this Wine prefix: every one at its default here.
        clearZorvaRegistry();
        const auto file = zorvaRegistry();
#else
        const auto file =
            std::make_unique<QSettings>(m_home.filePath(QStringLiteral("ZORVA.conf")), QSettings::IniFormat);
#endif
        for (auto at = settings.cbegin(); at != settings.cend(); ++at)
            file->setValue(at.key(), at.value());
    }
    // `onePage`: it fills after about a hundred lines.
    void openOwnStdout([[maybe_unused]] bool onePage)
    {
#ifdef Q_OS_WIN
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        if (!CreatePipe(&m_stdoutReader, &m_stdoutWriter, &inherited, 0))
            qFatal("no pipe");
        SetHandleInformation(m_stdoutReader, HANDLE_FLAG_INHERIT, 0);
        process.setCreateProcessArgumentsModifier(
            [writer = m_stdoutWriter](QProcess::CreateProcessArguments *create) {
                create->startupInfo->hStdOutput = writer;
            });
#else
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            qFatal("no pipe");
        if (onePage)
            ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        m_stdoutReader = ends[0];
        m_stdoutWriter = ends[1];
        process.setChildProcessModifier([writer = m_stdoutWriter] { ::dup2(writer, STDOUT_FILENO); });
#endif
    }
    static void closePipe(Pipe &pipe)
    {
        if (pipe == NoPipe)
            return;
#ifdef Q_OS_WIN
        CloseHandle(pipe);
#else
        ::close(pipe);
#endif
        pipe = NoPipe;
    }
#ifdef Q_OS_WIN
    void quoteOwnName()
    {
        // The command line lives in the modifier, which lives as long as the process object.
        auto commandLine = std::make_shared<std::wstring>();
        process.setCreateProcessArgumentsModifier([commandLine](QProcess::CreateProcessArguments *create) {
            *commandLine = create->arguments;
            if (commandLine->front() != L'"') {
                const std::size_t end = commandLine->find(L' ');
                *commandLine = L'"' + commandLine->substr(0, end) + L'"' + commandLine->substr(end);
            }
            create->arguments = commandLine->data();
        });
    }
#endif

    QTemporaryDir m_home;
    QByteArray m_out;
    QByteArray m_err;
    Pipe m_stdoutReader = NoPipe;
    Pipe m_stdoutWriter = NoPipe;
#ifndef Q_OS_WIN
    bool m_stdoutEnded = false;
#endif
};

// `vantro --headless` on `port`, with `more` arguments.
// On Windows, Ctrl+C reaches the program through a console of the test's own, which the program started next
// shares, and which the test heeds again until it interrupts, so that the program does not inherit an earlier
// interrupt's choice to ignore it. Without the program's handler, Ctrl+C would end it with 0xC000013A.
bool consoleOfItsOwn()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(nullptr, FALSE);
    FreeConsole();
    if (!AllocConsole()) {
        qWarning("no console: %s", qPrintable(qt_error_string(int(GetLastError()))));
        return false;
    }
#endif
    return true;
}

QStringList headlessOn(const QString &port, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--headless"), QStringLiteral("--port"), port} + more;
}

// Closes the window as its title bar's cross does, and sees its program end with 0. Qt's offscreen screen
// has no title bar: there the window is ended as any program is.
bool closeWindow(Program &window)
{
#ifdef Q_OS_WIN
    HWND shown = nullptr;
    if (!QTest::qWaitFor([&shown] { return (shown = FindWindowW(nullptr, Title)) != nullptr; }, 15000))
        return false;
    PostMessageW(shown, WM_CLOSE, 0, 0);
    return QTest::qWaitFor([] { return !FindWindowW(nullptr, Title); }, 15000) && window.endedWith(0);
#else
    window.process.terminate();
    return window.finished();
#endif
}

// Where a screenshot is to be taken from outside, the test says it is ready by making the file that
// VANTRO_SCREENSHOT_READY names, and waits until the taker removes it.
bool waitForScreenshot()
{
    const QString ready = qEnvironmentVariable("VANTRO_SCREENSHOT_READY");
    if (ready.isEmpty())
        return true;
    QFile file(ready);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    return QTest::qWaitFor([&ready] { return !QFile::exists(ready); }, 60000);
}

#ifndef Q_OS_WIN
// The virtual board, answering every 10 ms; what it reports goes to /dev/null.
struct QuickBoard
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> quiet{std::fopen("/dev/null", "w"), &std::fclose};
    VirtualBoard board{everyTenMs(), quiet.get()};
    QString error;

    static BoardOptions everyTenMs()
    {
        BoardOptions options;
        options.intervalMs = 10;
        return options;
    }
    bool start()
    {
        return board.start(error);
    }
    QString portPath() const
    {
        return board.portPath();
    }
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
#endif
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
    void brokerIsSaidOutOfReach_data();
    void brokerIsSaidOutOfReach();
    void theWindowOpensThePortNamed_data();
    void theWindowOpensThePortNamed();
    void bigDigitsShowTheBoardsTemperature();
    void publishesToTheBroker();
#ifndef Q_OS_WIN
    void theWebPageHasTheRecordedReadings_data();
    void theWebPageHasTheRecordedReadings();
    void theManualPageHasEveryOption();
    void findsTheBoardAgainAfterAnUnplug();
    void aMissingPortIsSaidOnce();
    void prometheusScrapesTheBoard();
    void metricsOnAPortInUseEndTheRun();
    void recordingResumesAfterTheFolderIsRemoved();
    void recordsWhenAskedOrSet_data();
    void recordsWhenAskedOrSet();
    void recordsIntoTheFolderAsWritten_data();
    void recordsIntoTheFolderAsWritten();
    void settingsAsWritten_data();
    void settingsAsWritten();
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
#endif
};

void TestHeadless::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    // The platform as built; Windows' C runtime ends the line with CR LF.
#ifdef Q_OS_WIN
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QByteArray("vantro 1.00 (Windows x86_64)\r\n");
#else
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << "vantro 1.00 (Linux " + QSysInfo::buildCpuArchitecture().toLatin1() + ")\n";
#endif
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
    QTest::newRow("web page on every interface")
        << QStringList{"--list-ports", "--http", "0.0.0.0:8080"} << 0 << QByteArray();
    QTest::newRow("web page on a blank port") << QStringList{"--headless", "--http", " "} << 2
                                              << QByteArray("--http needs a port, or an address and a port");
    QTest::newRow("count without headless") << QStringList{"--count", "3"} << 2 << QByteArray();
    QTest::newRow("password in the broker's address")
        << QStringList{"--headless", "--mqtt", "mqtt://lab:secret@broker"} << 2 << QByteArray();
    QTest::newRow("id that reaches into other topics")
        << QStringList{"--headless", "--mqtt", "mqtt://broker", "--mqtt-id", "lab/#"} << 2 << QByteArray();
    // Past the id's bound, within what Windows passes on a command line (32767 characters).
    QTest::newRow("id past any topic")
        << QStringList{"--headless", "--mqtt", "mqtt://broker", "--mqtt-id", QString(5000, u'x')} << 2
        << "--mqtt-id takes up to 128 letters, digits, _ and -, not \"" + QByteArray(80, 'x') +
               "\"... (5000 characters)";
    QTest::newRow("a control character shown escaped")
        << QStringList{"--headless", "--format", "csv\x1b[2J"} << 2
        << QByteArray("--format is csv, json or influx, not \"csv\\x1b[2J\"");
    // A value left out, the next option in its place: said as such, with the value's form from --help.
    QTest::newRow("metrics without its value") << QStringList{"--headless", "--metrics", "--count", "1"} << 2
                                               << QByteArray("--metrics needs a value: [ADDRESS:]PORT");
    QTest::newRow("http without its value") << QStringList{"--headless", "--http", "--count", "1"} << 2
                                            << QByteArray("--http needs a value: [ADDRESS:]PORT");
    QTest::newRow("port without its value")
        << QStringList{"--headless", "--port", "--count"} << 2 << QByteArray("--port needs a value: NAME");
    QTest::newRow("format before a short option")
        << QStringList{"--headless", "--format", "-h"} << 2 << QByteArray("--format needs a value: FORMAT");
    QTest::newRow("offset last") << QStringList{"--headless", "--offset"} << 2
                                 << QByteArray("--offset needs a value: DEGREES");
    QTest::newRow("broker port 65536") << QStringList{"--headless", "--mqtt", "mqtt://broker:65536"} << 2
                                       << QByteArray("port must be from 1 to 65535");
    QTest::newRow("broker port 99999 with a user")
        << QStringList{"--headless", "--mqtt=mqtts://lab@broker:99999/"} << 2
        << QByteArray("port must be from 1 to 65535");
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
        QVERIFY2(err.contains(output), err.constData());
        QVERIFY(out.isEmpty());
    }
}

void TestHeadless::printsEachReading_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("options");
#ifdef Q_OS_WIN
    QTest::newRow("csv, after its header") << "csv" << QStringList();
#else
    QTest::newRow("csv, recording") << "csv" << QStringList{"--record"};
#endif
    QTest::newRow("json") << "json" << QStringList();
#ifndef Q_OS_WIN
    QTest::newRow("influx, calibrated") << "influx" << QStringList{"--offset", "-1.5"};
#endif
}

void TestHeadless::printsEachReading()
{
    QFETCH(QString, format);
    QFETCH(QStringList, options);
    const bool csv = format == QLatin1String("csv");
    const bool influx = format == QLatin1String("influx");
    BoardLine board;
    Program program(headlessOn(board.portPath(), QStringList{"--count", "2", "--format", format} + options));
    QVERIFY(answerStartFrame(board, Reply, StartMs));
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
#ifndef Q_OS_WIN
        // --record wrote the same lines to the day's file.
        const QStringList files = QDir(program.dataFolder()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QCOMPARE(fileContents(program.dataFolder() + QLatin1Char('/') + files.first()),
                 lines.join('\n') + '\n');
#endif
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
    QTest::addColumn<int>("signal");
#ifdef Q_OS_WIN
    QTest::newRow("Ctrl+C") << int(CTRL_C_EVENT);
#else
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
#endif
    // As when `vantro --headless | head -n 2` has had its lines.
    QTest::newRow("stdout closed") << StdoutClosed;
}

void TestHeadless::endsCleanly()
{
    QFETCH(int, signal);
    const bool closed = signal == StdoutClosed;
    if (!closed && !consoleOfItsOwn())
        QSKIP("no console to interrupt the program through");
    BoardLine board;
    Program program(headlessOn(board.portPath()), closed ? Program::OwnStdout : Program::Alone);
    QVERIFY(answerStartFrame(board, Reply, StartMs));
    QVERIFY(program.lines(QProcess::StandardOutput, 2).constLast().endsWith(",24.41,50,0"));
    if (closed) {
        // The next reading finds no one reading it.
        program.closeStdout();
        board.write(Reply);
    } else {
        program.interrupt(signal);
    }
    QVERIFY(program.endedWith(0));
    QVERIFY(!program.lines(QProcess::StandardError, 0).join('\n').contains("rror"));
}

void TestHeadless::brokerIsSaidOutOfReach_data()
{
    // Where the broker was named, and what is said: the settings are blamed only for their own Url.
    QTest::addColumn<bool>("onCommandLine");
    QTest::addColumn<QByteArray>("said");
    // Such a --mqtt is a mistake on the command line.
#ifdef Q_OS_WIN
    const QByteArray settings = "HKEY_CURRENT_USER\\Software\\ZORVA";
#else
    const QByteArray settings = "ZORVA.conf";
#endif
    QTest::newRow("the settings' Url")
        << false
        << "Not publishing: the MQTT Url in " + settings +
               ": the broker's password goes in VANTRO_MQTT_PASSWORD, not in the address";
}

void TestHeadless::brokerIsSaidOutOfReach()
{
    QFETCH(bool, onCommandLine);
    QFETCH(QByteArray, said);
    const QString broker = QStringLiteral("mqtt://lab:secret@127.0.0.1:1883");
    BoardLine board;
    Program program(headlessOn(board.portPath(), onCommandLine ? QStringList{"--count", "1", "--mqtt", broker}
                                                               : QStringList{"--count", "1"}),
                    Program::Alone,
                    onCommandLine ? QVariantMap() : QVariantMap{{QStringLiteral("MQTT/Url"), broker}});
    QVERIFY(answerStartFrame(board, Reply, StartMs));
    // The readings go on without a broker.
    QVERIFY(program.endedWith(0));
    QVERIFY(program.lines(QProcess::StandardOutput, 2).constLast().endsWith(",24.41,50,0"));
    const QList<QByteArray> lines = program.lines(QProcess::StandardError, 0);
    QVERIFY2(lines.contains(said), lines.join('\n').constData());
}

void TestHeadless::theWindowOpensThePortNamed_data()
{
    // How vantro's own name begins its command line: a shell on Windows quotes a folder with blanks.
    QTest::addColumn<bool>("quoted");
    QTest::newRow("bare name") << false;
#ifdef Q_OS_WIN
    QTest::newRow("quoted name") << true;
#endif
}

void TestHeadless::theWindowOpensThePortNamed()
{
    QFETCH(bool, quoted);
    BoardLine board;
    Program program({"--port", board.portPath()}, quoted ? Program::WindowQuotedName : Program::Window);
#ifdef Q_OS_WIN
    // Windows has no exec: vantro ends once the window has started.
    QVERIFY(program.endedWith(0));
#endif
    // The saved name is COM1; the window's first attempt, 2 s after start, opens the port named instead.
    QVERIFY(answerStartFrame(board, Reply, StartMs));
    QVERIFY(closeWindow(program));
}

// The big digits are seen from outside through the window's own log category.
void TestHeadless::bigDigitsShowTheBoardsTemperature()
{
    BoardLine board;
    Program window(
        {"--port", board.portPath()}, Program::WindowProgram, {},
        {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantro.window.temperature.info=true")}});
    QVERIFY(answerStartFrame(board, Reply, StartMs));
    QTRY_VERIFY_WITH_TIMEOUT(
        window.lines(QProcess::StandardError, 0).join('\n').contains("vantro.window.temperature: 24.41"),
        15000);
    QVERIFY(waitForScreenshot());
    QVERIFY(closeWindow(window));
}

void TestHeadless::publishesToTheBroker()
{
    if (!consoleOfItsOwn())
        QSKIP("no console to end the program through");
    LocalBroker broker;
    QVERIFY(broker.start());
    Subscriber subscriber(broker, QStringLiteral("vantro/lab3/#"));
    QVERIFY(subscriber.subscribed());
    BoardLine board;
    // An alert limit below the board's temperature: the alert goes to stderr and to the broker.
    Program program(
        headlessOn(board.portPath(), {"--format", "json", "--mqtt", broker.url(), "--mqtt-id", "lab3"}),
        Program::Alone, {{QStringLiteral("Alerts/High"), QStringLiteral("24")}});
    QVERIFY(startFrameArrives(board, StartMs));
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
    // In the system's own encoding, as all it says.
    QCOMPARE(QString::fromLocal8Bit(program.lines(QProcess::StandardError, 4).constLast()),
             QStringLiteral("Alert: 24.41 \u00B0C is above the high limit of 24.00 \u00B0C"));
    program.askToEnd();
    QVERIFY(program.endedWith(0));
    QVERIFY(subscriber.waitFor(9));
    QVERIFY(subscriber.messages().indexOf(QStringLiteral("vantro/lab3/board offline"), 7) > 0);
    QCOMPARE(subscriber.messages().constLast(), QStringLiteral("vantro/lab3/availability offline"));
}

#ifndef Q_OS_WIN

void TestHeadless::theWebPageHasTheRecordedReadings_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("the window, with [HTTP] Listen") << true;
    QTest::newRow("the headless run, before the board is there") << false;
}

// The page serves the port's recorded readings from its start, whichever front end serves it.
void TestHeadless::theWebPageHasTheRecordedReadings()
{
    QFETCH(bool, window);
    BoardLine board;
    const QString portName = window ? board.portPath() : board.portPath() + QStringLiteral("-later");
    const quint16 port = freePorts(1).constFirst();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    const auto recordDay = [&portName](const QString &home) {
        const Reading reading = Reading::fromRaw(QDateTime::currentMSecsSinceEpoch() - 60000, 50);
        QDir().mkpath(home + QStringLiteral("/data/vantro/readings"));
        QFile day(home + QStringLiteral("/data/vantro/readings/") +
                  ReadingCsv::fileName(ReadingCsv::localDay(reading.timeMs), portName));
        QVERIFY(day.open(QIODevice::WriteOnly));
        day.write(ReadingCsv::Header + ReadingCsv::line(reading));
    };
    Program program(window ? QStringList{"--port", portName}
                           : QStringList{"--headless", "--port", portName, "--http", address},
                    window ? Program::Window : Program::Alone,
                    window ? QVariantMap{{"HTTP/Listen", address}} : QVariantMap{}, {}, recordDay);
    HttpClient client;
    QTRY_VERIFY_WITH_TIMEOUT(client.request(port, "/api/readings").body.contains("\"count\":1,"), 15000);
    if (window)
        QVERIFY(closeWindow(program));
}

// Every option of --help has its paragraph in the manual page, and the page no paragraph for an option the
// program lacks.
void TestHeadless::theManualPageHasEveryOption()
{
    Program program({"--help"});
    QVERIFY(program.endedWith(0));
    QStringList inHelp;
    const QRegularExpression helpOption(QStringLiteral("^  (?:-\\w, )?--([\\w-]+)"),
                                        QRegularExpression::MultilineOption);
    const QString help = QString::fromUtf8(program.process.readAllStandardOutput());
    for (const QRegularExpressionMatch &match : helpOption.globalMatch(help))
        inHelp << match.captured(1);
    QFile page(QStringLiteral(VANTRO_MANUAL_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString options = QString::fromUtf8(page.readAll())
                                .section(QStringLiteral(".SH OPTIONS"), 1, 1)
                                .section(QStringLiteral("\n.SH "), 0, 0);
    // A paragraph's tag is the line after .TP, its dashes escaped: \-\-mqtt\-id.
    const QRegularExpression tag(QStringLiteral("^\\.TP\\n\\.BI? (.*)$"),
                                 QRegularExpression::MultilineOption);
    const QRegularExpression option(QStringLiteral("\\\\-\\\\-((?:\\w|\\\\-)+)"));
    QStringList inManual;
    for (const QRegularExpressionMatch &paragraph : tag.globalMatch(options)) {
        for (const QRegularExpressionMatch &match : option.globalMatch(paragraph.captured(1)))
            inManual << match.captured(1).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }
    inHelp.sort();
    inManual.sort();
    QCOMPARE(inManual, inHelp);
}

void TestHeadless::findsTheBoardAgainAfterAnUnplug()
{
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("board"));
    auto board = std::make_unique<BoardLine>();
    QVERIFY(QFile::link(board->portPath(), device));
    Program program({"--headless", "--port", device});
    QVERIFY(startFrameArrives(*board, StartMs));

    board->hangUp();
    QVERIFY(QFile::remove(device));
    QVERIFY(program.lines(QProcess::StandardError, 3)
                .constLast()
                .startsWith("Lost the board on " + device.toUtf8()));
    board = std::make_unique<BoardLine>();
    QVERIFY(QFile::link(board->portPath(), device));
    QVERIFY(startFrameArrives(*board, StartMs));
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

void TestHeadless::prometheusScrapesTheBoard()
{
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(freePorts(1).constFirst());
    BoardLine board;
    Program program(headlessOn(board.portPath(), {"--metrics", listen, "--offset", "0.5"}));
    QVERIFY(startFrameArrives(board, StartMs));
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
    Program program(
        headlessOn(board.portPath(), {"--metrics", QStringLiteral("127.0.0.1:%1").arg(holder.serverPort())}));
    QVERIFY(program.endedWith(2));
    const QList<QByteArray> said = program.lines(QProcess::StandardError, 1);
    QVERIFY2(said.size() == 1 && said[0].startsWith("vantro: cannot listen for metrics on 127.0.0.1:"),
             said.value(0).constData());
    QVERIFY(program.process.readAllStandardOutput().isEmpty());
}

void TestHeadless::recordingResumesAfterTheFolderIsRemoved()
{
    BoardLine board;
    Program program(headlessOn(board.portPath(), {"--record"}));
    QVERIFY(answerStartFrame(board, Reply, StartMs));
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
    Program program(headlessOn(board.portPath(), arguments), Program::Alone, settings);
    QVERIFY(answerStartFrame(board, Reply, StartMs));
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
    Program program(headlessOn(board.portPath(), {"--record", "--count", "1"}), Program::Alone, {}, {},
                    [&](const QString &path) {
                        home = path;
                        handWritten("[Recording]\nFolder=" + folder + '\n')(path);
                    });
    QVERIFY(answerStartFrame(board, Reply, StartMs));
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

void TestHeadless::settingsAsWritten_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("a comma") << QByteArray("[Alerts]\nHigh=1,5")
                             << QByteArray("Alert: 24.41 \xC2\xB0"
                                           "C is above the high limit of 1.50 \xC2\xB0"
                                           "C");
    QTest::newRow("not a number") << QByteArray("[Alerts]\nHigh=nan")
                                  << QByteArray(
                                         "ZORVA.conf [Alerts] High: \"nan\" is not a temperature (digits 0-9 "
                                         "with one point or comma); the high limit is off");
    QTest::newRow("low above high") << QByteArray("[Alerts]\nHigh=20\nLow=30")
                                    << QByteArray("ZORVA.conf [Alerts] Low: 30.00 is above High, 20.00; both "
                                                  "limits are off");
    QTest::newRow("recording neither on nor off")
        << QByteArray("[Recording]\nEnabled=sometimes")
        << QByteArray(
               "ZORVA.conf [Recording] Enabled: \"sometimes\" is neither true nor false (yes/no, on/off, "
               "1/0); recording stays off");
    QTest::newRow("a folder in Latin-1")
        << QByteArray("[Recording]\nFolder=/tmp/caf\xE9")
        << QByteArray("ZORVA.conf [Recording] Folder: it is not UTF-8 text, and is not used");
}

void TestHeadless::settingsAsWritten()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, said);
    BoardLine board;
    Program program(headlessOn(board.portPath(), {"--count", "1"}), Program::Alone, {}, {},
                    handWritten(settings + '\n'));
    QVERIFY(answerStartFrame(board, Reply, StartMs));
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
    Program program(headlessOn(board.portPath(), {"--count", "1"}), Program::Alone, {}, {},
                    [&settings](const QString &home) {
                        settings = home + QStringLiteral("/ZORVA.conf");
                        ::mkfifo(QFile::encodeName(settings).constData(), 0600);
                    });
    QVERIFY(answerStartFrame(board, Reply, StartMs));
    QVERIFY(program.endedWith(0));
    QCOMPARE(program.lines(QProcess::StandardError, 1).constFirst(),
             "Settings not read, the defaults are in use: " + settings.toUtf8() +
                 ": it is not a regular file");
    QVERIFY(program.lines(QProcess::StandardOutput, 2).constLast().endsWith(",24.41,50,0"));
}

void TestHeadless::aReaderThatStopsHoldsUpNothing()
{
    QuickBoard board;
    QVERIFY2(board.start(), qPrintable(board.error));
    Program program(headlessOn(board.portPath(), {"--record"}), Program::StuckReader);
    // The page holds about a hundred lines: three times as many readings are taken while it stays full.
    QTRY_VERIFY_WITH_TIMEOUT(program.recordedReadings() >= 300, 30000);
    QCOMPARE(program.process.state(), QProcess::Running);
    ::kill(pid_t(program.process.processId()), SIGTERM);
    QVERIFY(program.endedWith(0));

    // Whole lines only, the header first; every line the pipe did not take is counted, and said once.
    const QByteArray taken = program.readOwnStdout();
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
    QuickBoard board;
    QVERIFY2(board.start(), qPrintable(board.error));
    // Twice what the page holds: the run has all its readings while the reader is still away.
    Program program(headlessOn(board.portPath(), {"--record", "--count", "200"}), Program::StuckReader);
    QTRY_COMPARE_WITH_TIMEOUT(program.recordedReadings(), 200, 30000);
    QVERIFY(!program.finished(200));
    const QByteArray read = program.readOwnStdoutToTheEnd();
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
    Program program(headlessOn(board.portPath(), {"--format", format}), Program::FullStdout);
    if (format == QLatin1String("json")) {
        QVERIFY(startFrameArrives(board, StartMs));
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
    Program program(headlessOn(board.portPath(), {"--mqtt", away.url()}));
    QVERIFY(answerStartFrame(board, Reply, StartMs));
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

#endif

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
