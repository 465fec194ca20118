#include "board_line.h"
#include "fake_link_view.h"
#include "protocol/temperature_text.h"
#include "station/station.h"
#ifdef Q_OS_WIN
#include "zorva_registry.h"
#endif

#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {
QByteArray reply(uint8_t low, uint8_t high)
{
    QByteArray bytes = QByteArray::fromHex("1600000021000000");
    bytes[2] = char(low);
    bytes[3] = char(high);
    return bytes;
}

// An output that remembers what the station handed it, and what the other outputs had by then.
struct Probe final : ReadingOutput
{
    QList<Reading> readings;
    QStringList ports;
    QList<bool> boardStates;
    int rejected = 0;
    std::function<void()> onReading;

    void takeReading(const Reading &reading, const QString &port) override
    {
        readings << reading;
        ports << port;
        if (onReading)
            onReading();
    }
    void setBoardUp(bool up) override
    {
        boardStates << up;
    }
    void replyRejected() override
    {
        ++rejected;
    }
};

struct Rig
{
    BoardLine board;
    FakeLinkView view;
    Station station{view};
    Probe first;
    Probe second;

    Rig()
    {
        station.addOutput(first);
        station.addOutput(second);
        view.setText(TextBox::TCOM, board.portPath());
        station.controller().openAttempt();
    }
    // Sends one read's worth of bytes and polls until the link has taken them.
    void deliver(const QByteArray &bytes)
    {
        const int before = int(first.readings.size()) + first.rejected;
        board.write(bytes);
        QVERIFY(QTest::qWaitFor(
            [&] {
                station.controller().receiveTick();
                return int(first.readings.size()) + first.rejected > before;
            },
            2000));
    }
};
} // namespace

class TestStation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyOutputTakesEachReadingBeforeTheFrontEnd();
    void rejectedReplies_data();
    void rejectedReplies();
    void boardLinkFollowsThePortAndTheSilence();
    void historyOnlyWhenKept();
#ifndef Q_OS_WIN
    void pageStateHoldsNoSecret();
#endif
    void calibrationReachesTheScreenAndEveryOutput();
    void finishReleasesThePortAndEndsWithoutABroker();
    void outputsOutOfReachAreSaidAndReadingsGoOn_data();
    void outputsOutOfReachAreSaidAndReadingsGoOn();

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestStation::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home->path());
#ifdef Q_OS_WIN
    // Windows keeps the settings in the registry, where no folder of the test's own can hold them.
    clearZorvaRegistry();
#endif
}

void TestStation::cleanup()
{
#ifdef Q_OS_WIN
    // The registry is the whole Wine prefix's: a broker or a listen address left there would reach the
    // programs that later tests start.
    clearZorvaRegistry();
#endif
}

void TestStation::everyOutputTakesEachReadingBeforeTheFrontEnd()
{
    Rig rig;
    // The outputs are handed each reading in the order they were added, before the front end hears of it.
    rig.first.onReading = [&] { QCOMPARE(rig.second.readings.size(), rig.first.readings.size() - 1); };
    QList<qsizetype> seenByFrontEnd;
    QObject::connect(&rig.station, &Station::readingTaken, &rig.station,
                     [&] { seenByFrontEnd << rig.second.readings.size(); });
    rig.deliver(reply(0x32, 0x00));
    rig.deliver(reply(0x10, 0x01));
    QCOMPARE(seenByFrontEnd, (QList<qsizetype>{1, 2}));
    QCOMPARE(rig.second.readings, rig.first.readings);
    QCOMPARE(rig.first.readings.at(0).hundredths, temperatureHundredths(50));
    QCOMPARE(rig.first.readings.at(1).raw(), int16_t(0x110));
    QCOMPARE(rig.second.ports, QStringList(2, rig.board.portPath()));
}

void TestStation::rejectedReplies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a broken reply") << QByteArray::fromHex("16050021");
    QTest::newRow("no start byte") << QByteArray::fromHex("1505320021000000");
    QTest::newRow("a reply with no reading") << reply(0x00, 0x80);
}

void TestStation::rejectedReplies()
{
    QFETCH(QByteArray, bytes);
    Rig rig;
    rig.deliver(bytes);
    QCOMPARE(rig.first.rejected, 1);
    QCOMPARE(rig.second.rejected, 1);
    QVERIFY(rig.first.readings.isEmpty());
    rig.deliver(reply(0x7F, 0x7F));
    QCOMPARE(rig.first.rejected, 1);
}

void TestStation::boardLinkFollowsThePortAndTheSilence()
{
    Rig rig;
    const auto link = [&rig] { return rig.station.pageState().value("link").toString(); };
    rig.station.setSilenceLimit(1);
    QCOMPARE(rig.first.boardStates, QList<bool>{false});
    QVERIFY(!rig.station.isBoardUp());
    QCOMPARE(link(), "open");
    rig.deliver(reply(0x32, 0x00));
    QCOMPARE(rig.first.boardStates, (QList<bool>{false, true}));
    QCOMPARE(link(), "replies");
    rig.deliver(reply(0x33, 0x00));
    QCOMPARE(rig.first.boardStates.size(), 2); // said once, not with every reading
    QTRY_COMPARE_WITH_TIMEOUT(rig.first.boardStates, (QList<bool>{false, true, false}), 3000);
    QCOMPARE(link(), "silent");

    rig.deliver(reply(0x34, 0x00));
    QVERIFY(rig.station.isBoardUp());
    rig.station.controller().closePort();
    QCOMPARE(rig.second.boardStates, (QList<bool>{false, true, false, true, false}));
    QCOMPARE(rig.station.pageState().value("lamp").toString(), "white");
    rig.station.timers().setEnabled(LinkTimer::TimerPorta, true);
    QCOMPARE(rig.station.pageState().value("lamp").toString(), "red");
}

#ifndef Q_OS_WIN
void TestStation::pageStateHoldsNoSecret()
{
    qputenv("VANTRO_MQTT_PASSWORD", "s3cret-word");
    Rig rig;
    rig.station.startPublishing(QStringLiteral("mqtt://keeper@127.0.0.1:9"), QString());
    qunsetenv("VANTRO_MQTT_PASSWORD");
    const QByteArray state = QJsonDocument(rig.station.pageState()).toJson(QJsonDocument::Compact);
    QVERIFY2(state.contains("\"address\":\"127.0.0.1:9\""), state.constData());
    QVERIFY(!state.contains("s3cret") && !state.contains("keeper"));
}
#endif

void TestStation::historyOnlyWhenKept()
{
    Rig rig;
    rig.deliver(reply(0x32, 0x00));
    QCOMPARE(rig.station.history().size(), 0);
    rig.station.keepHistory();
    rig.deliver(reply(0x33, 0x00));
    QCOMPARE(rig.station.history().size(), 1);
}

void TestStation::calibrationReachesTheScreenAndEveryOutput()
{
    Rig rig;
    rig.station.setCalibration(-250);
    rig.deliver(reply(0x32, 0x00));
    const Reading reading = rig.second.readings.constLast();
    QCOMPARE(reading.hundredths, temperatureHundredths(50) - 250);
    QCOMPARE(reading.low, 0x32);
    QCOMPARE(reading.high, 0x00);
    QCOMPARE(rig.view.caption, hundredthsText(reading.hundredths, localeDecimalPoint()));
}

void TestStation::finishReleasesThePortAndEndsWithoutABroker()
{
    Rig rig;
    rig.deliver(reply(0x32, 0x00));
    QSignalSpy finished(&rig.station, &Station::finished);
    rig.station.finish();
    QCOMPARE(finished.size(), 1);
    QVERIFY(!rig.station.controller().port().isOpen());
    rig.station.finish();
    QCOMPARE(finished.size(), 1);
}

void TestStation::outputsOutOfReachAreSaidAndReadingsGoOn_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("said");
    QTest::newRow("neither asked for") << "" << QString();
    QTest::newRow("broker") << "mqtt://lab:secret@127.0.0.1:1883"
                            << "the broker's password goes in VANTRO_MQTT_PASSWORD, not in the address";
#ifdef VANTRO_NO_HTTP_MODULE
    QTest::newRow("metrics") << "127.0.0.1:9101"
                             << "metrics are not available in this build";
    QTest::newRow("web page") << "127.0.0.1:8080"
                              << "the web page is not available in this build";
#else
    const QString port =
        QStringLiteral("the metrics port must be a number from 1 to 65535, in [ADDRESS:]PORT, "
                       "such as 9101, 0.0.0.0:9101 or [::1]:9101");
    QTest::newRow("metrics") << "127.0.0.1:70000" << port;
    QTest::newRow("web page") << "127.0.0.1:70000" << port;
#endif
}

void TestStation::outputsOutOfReachAreSaidAndReadingsGoOn()
{
    QFETCH(QString, option);
    QFETCH(QString, said);
    const bool web = QByteArray(QTest::currentDataTag()).startsWith("web");
    const bool metrics = web || QByteArray(QTest::currentDataTag()).startsWith("metrics");
    Rig rig;
    QString error;
    QCOMPARE(rig.station.startHttp(web ? option : QString(), metrics && !web ? option : QString(), error),
             !metrics || said.isEmpty());
    rig.station.startPublishing(metrics ? QString() : option, QString());
    QVERIFY(!rig.station.publisher());
    if (said.isEmpty()) {
        QVERIFY(rig.station.problems().isEmpty());
        return;
    }
    const QString prefix = web       ? QStringLiteral("No web page: ")
                           : metrics ? QStringLiteral("No metrics: ")
                                     : QStringLiteral("Not publishing: ");
    QCOMPARE(rig.station.problems(), QStringList{prefix + said});
    QCOMPARE(metrics ? error : rig.station.publishingFailure(), said);
    // The board's readings go on reaching every output.
    rig.deliver(reply(0x32, 0x00));
    QCOMPARE(rig.first.readings.size(), qsizetype(1));
}

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
