#include "publish/broker_address.h"
#include "publish/mqtt_topics.h"

#include <QtTest/QtTest>

// The names and payloads a dashboard depends on, and the broker addresses a user types.
class TstMqttTopics final : public QObject
{
    Q_OBJECT

private slots:
    void defaultId_data();
    void defaultId();
    void brokerAddress_data();
    void brokerAddress();
    void alertPayload();
};

void TstMqttTopics::defaultId_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("id");
    QTest::newRow("bare name") << "lab3"
                               << "ttyACM0"
                               << "lab3-ttyacm0";
    QTest::newRow("path") << "Lab3"
                          << "/dev/ttyUSB1"
                          << "lab3-ttyusb1";
    QTest::newRow("by-id path, dots and colons") << "pi.local"
                                                 << "/dev/serial/by-id/usb-ZORVA_Board:01"
                                                 << "pi_local-usb-zorva_board_01";
    QTest::newRow("topic wildcards cannot leak in") << "a+b"
                                                    << "#/x y"
                                                    << "a_b-x_y";
}

void TstMqttTopics::defaultId()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, id);
    QCOMPARE(MqttTopics::defaultId(host, port), id);
    QVERIFY(MqttTopics::isUsableId(id));
    QVERIFY(!MqttTopics::isUsableId(host + u'/' + port));
}

void TstMqttTopics::brokerAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("display");
    QTest::newRow("plain, default port") << "mqtt://broker.lan" << true << false << ""
                                         << "broker.lan:1883";
    QTest::newRow("user and port") << "mqtt://lab@10.0.0.5:1884" << true << false << "lab"
                                   << "10.0.0.5:1884";
    QTest::newRow("TLS default port") << "mqtts://broker.lan" << true << true << ""
                                      << "broker.lan:8883";
    QTest::newRow("password in the address") << "mqtt://lab:secret@broker.lan" << false << false << ""
                                             << "";
    QTest::newRow("other scheme") << "http://broker.lan" << false << false << ""
                                  << "";
    QTest::newRow("no host") << "mqtt://:1883" << false << false << ""
                             << "";
    QTest::newRow("bare host") << "broker.lan" << false << false << ""
                               << "";
    QTest::newRow("a path") << "mqtt://broker.lan/vantro" << false << false << ""
                            << "";
}

void TstMqttTopics::brokerAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QString error;
    const std::optional<BrokerAddress> address = BrokerAddress::parse(url, error);
    QCOMPARE(address.has_value(), valid);
    QCOMPARE(error.isEmpty(), valid);
    if (!valid)
        return;
    QTEST(address->tls, "tls");
    QTEST(address->user, "user");
    QTEST(address->display(), "display");
}

void TstMqttTopics::alertPayload()
{
    const Reading reading = Reading::fromRaw(1796640000000, 80); // 39.06
    const QByteArray payload = MqttTopics::alertPayload(reading, true, 3850);
    QVERIFY2(payload.endsWith(",\"celsius\":39.06,\"limit\":\"high\",\"threshold\":38.50}"), payload);
    QVERIFY(payload.startsWith("{\"time\":\"2026-12-"));
    QVERIFY(MqttTopics::alertPayload(reading, false, -50).endsWith("\"limit\":\"low\",\"threshold\":-0.50}"));
}

QTEST_GUILESS_MAIN(TstMqttTopics)
#include "tst_mqtt_topics.moc"
