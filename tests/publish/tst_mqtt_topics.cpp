#include "publish/broker_address.h"
#include "publish/mosquitto_library.h"
#include "publish/mqtt_reasons.h"
#include "publish/mqtt_topics.h"
#include "publish/publisher_setup.h"

#include <QtTest/QtTest>

#include <mqtt_protocol.h>

// The names and payloads a dashboard depends on, and the broker addresses a user types.
class TstMqttTopics final : public QObject
{
    Q_OBJECT

private slots:
    void defaultId_data();
    void defaultId();
    void serialNumberOfTheNamedPort_data();
    void serialNumberOfTheNamedPort();
    void clientId_data();
    void clientId();
    void brokerAddress_data();
    void brokerAddress();
    void reasons_data();
    void reasons();
    void alertPayload();
};

void TstMqttTopics::defaultId_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("serialNumber");
    QTest::addColumn<QString>("id");
    QTest::newRow("bare name") << "lab3"
                               << "ttyACM0"
                               << ""
                               << "lab3-ttyacm0";
    QTest::newRow("path") << "Lab3"
                          << "/dev/ttyUSB1"
                          << ""
                          << "lab3-ttyusb1";
    QTest::newRow("by-id path, dots and colons") << "pi.local"
                                                 << "/dev/serial/by-id/usb-ZORVA_Board:01"
                                                 << ""
                                                 << "pi_local-usb-zorva_board_01";
    QTest::newRow("topic wildcards cannot leak in") << "a+b"
                                                    << "#/x y"
                                                    << ""
                                                    << "a_b-x_y";
    // Two boards on two hosts left at the same name, on ports of the same name, are told apart.
    QTest::newRow("the board's serial number") << "raspberrypi"
                                               << "ttyACM0"
                                               << "ZV0042A"
                                               << "zv0042a";
    QTest::newRow("another board's") << "raspberrypi"
                                     << "ttyACM0"
                                     << "ZV0043B"
                                     << "zv0043b";
    QTest::newRow("a serial number with odd characters") << "raspberrypi"
                                                         << "ttyACM0"
                                                         << " 12:AB/c "
                                                         << "12_ab_c";
    QTest::newRow("a blank serial number") << "raspberrypi"
                                           << "ttyACM0"
                                           << "  "
                                           << "raspberrypi-ttyacm0";
}

void TstMqttTopics::defaultId()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, serialNumber);
    QFETCH(QString, id);
    QCOMPARE(MqttTopics::defaultId(host, port, serialNumber), id);
    QVERIFY(MqttTopics::isUsableId(id));
    QVERIFY(!MqttTopics::isUsableId(host + u'/' + port));
}

void TstMqttTopics::serialNumberOfTheNamedPort_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("serialNumber");
    QTest::newRow("its name") << "ttyACM1"
                              << "ZV0042A";
    QTest::newRow("its device") << "/dev/ttyACM1"
                                << "ZV0042A";
    QTest::newRow("its by-id name") << "/dev/serial/by-id/usb-ZORVA_Board_ZV0042A-if00"
                                    << "ZV0042A";
    QTest::newRow("another port, without one") << "ttyS0"
                                               << "";
    QTest::newRow("a port not present") << "ttyACM7"
                                        << "";
}

void TstMqttTopics::serialNumberOfTheNamedPort()
{
    const QList<PresentPort> present{{"ttyS0", "/dev/ttyS0", "", "", "", "", false},
                                     {"ttyACM1", "/dev/ttyACM1",
                                      "/dev/serial/by-id/usb-ZORVA_Board_ZV0042A-if00", "ZORVA Board",
                                      "ZORVA", "ZV0042A", true}};
    QFETCH(QString, named);
    QTEST(serialNumberOf(present, named), "serialNumber");
}

void TstMqttTopics::clientId_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("clientId");
    QTest::newRow("one machine") << QByteArray("3d1219c7c4c5404aaa1f6d2a48adfda4")
                                 << "vantro-raspberrypi-ttyacm0-a1c43ba3";
    QTest::newRow("another machine") << QByteArray("9f0e6d2b8c1a47f3b5e4d3c2b1a09f8e")
                                     << "vantro-raspberrypi-ttyacm0-fd3a7ff9";
    QTest::newRow("no machine id") << QByteArray() << "vantro-raspberrypi-ttyacm0";
}

void TstMqttTopics::clientId()
{
    QFETCH(QByteArray, machine);
    QTEST(MqttTopics::clientId(QStringLiteral("raspberrypi-ttyacm0"), machine), "clientId");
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
    QTest::newRow("a trailing slash") << "mqtt://broker.lan/" << true << false << ""
                                      << "broker.lan:1883";
    QTest::newRow("a trailing slash after the port")
        << "mqtts://lab@broker.lan:8884/" << true << true << "lab"
        << "broker.lan:8884";
    QTest::newRow("IPv6") << "mqtt://[2001:db8::7]:1884" << true << false << ""
                          << "[2001:db8::7]:1884";
    // A zone "%2" is part of the address, not a place for the port.
    QTest::newRow("IPv6 with a zone") << "mqtt://[fe80::1%252]:1884" << true << false << ""
                                      << "[fe80::1%2]:1884";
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

void TstMqttTopics::reasons_data()
{
    QTest::addColumn<int>(
        "kind"); // 0: a refused connection in 3.1.1, 1: in MQTT 5, 2: a message, 3: a failure
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("3.1.1 not authorised") << 0 << int(CONNACK_REFUSED_NOT_AUTHORIZED) << "not authorised";
    QTest::newRow("5 not authorised") << 1 << int(MQTT_RC_NOT_AUTHORIZED) << "not authorised";
    QTest::newRow("3.1.1 bad password")
        << 0 << int(CONNACK_REFUSED_BAD_USERNAME_PASSWORD) << "wrong user name or password";
    QTest::newRow("5 bad password") << 1 << int(MQTT_RC_BAD_USERNAME_OR_PASSWORD)
                                    << "wrong user name or password";
    QTest::newRow("5 in the library's words") << 1 << int(MQTT_RC_SERVER_MOVED) << "server moved";
    QTest::newRow("a message not authorised") << 2 << int(MQTT_RC_NOT_AUTHORIZED) << "not authorised";
    QTest::newRow("a message over quota") << 2 << int(MQTT_RC_QUOTA_EXCEEDED) << "over its quota";
    QTest::newRow("a broker that stopped answering")
        << 3 << int(MOSQ_ERR_KEEPALIVE) << "the broker did not answer";
    QTest::newRow("a lost connection") << 3 << int(MOSQ_ERR_CONN_LOST) << "the connection was lost";
}

void TstMqttTopics::reasons()
{
    QString error;
    const MosquittoLibrary *library = MosquittoLibrary::load(error);
    QVERIFY2(library, qPrintable(error));
    QFETCH(int, kind);
    QFETCH(int, code);
    const QString phrase = kind == 0   ? MqttReasons::refusal(*library, code, false)
                           : kind == 1 ? MqttReasons::refusal(*library, code, true)
                           : kind == 2 ? MqttReasons::messageRefusal(*library, code)
                                       : MqttReasons::failure(*library, code, 0);
    // It goes inside a sentence: no full stop of its own before the "; trying again" that follows.
    QTEST(phrase, "phrase");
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
