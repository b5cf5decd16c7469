// The MQTT publisher against a real broker on 127.0.0.1: the topics and
// payloads of a race, QoS 1 laps, a broker restart, a program killed with
// laps waiting, a refused password and TLS (also to a port without it).
#include "publish/mqttpublisher.h"
#include "tests/common/logcapture.h"
#include "tests/publish/livefixture.h"
#include "tests/publish/mqtttestbroker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <iostream>

using namespace lapvane;
using namespace lapvane::test;

namespace {

constexpr const char *kChildDb = "LAPVANE_MQTT_CHILD_DB";
constexpr const char *kChildUrl = "LAPVANE_MQTT_CHILD_URL";
constexpr const char *kChildLaps = "LAPVANE_MQTT_CHILD_LAPS";

// A race database and a publisher on it, as the program wires them.
struct MqttFixture
{
    // withFeed false: the web server's feed is not there at all.
    explicit MqttFixture(bool withFeed = true)
    {
        fixture.status.running = true;
        publisher = std::make_unique<MqttPublisher>(fixture.db.db(), fixture.settings, *fixture.log,
                                                    &fixture.selection, withFeed ? fixture.feed.get() : nullptr);
        publisher->setRetryDelays(100, 300);
    }

    void enable(const QString &url, const QString &user = {}, const QString &password = {})
    {
        fixture.settings.set(QLatin1String(MqttPublisher::kUrl), url);
        fixture.settings.set(QLatin1String(MqttPublisher::kUser), user);
        fixture.settings.set(QLatin1String(MqttPublisher::kPassword), password);
        fixture.settings.set(QLatin1String(MqttPublisher::kEnabled), true);
        publisher->apply();
    }

    // A counted pass, as the pass loop stores and reports it.
    void lap(int pilotId, int lapn, qint64 raceMs, qint64 lapMs)
    {
        const CountedLap counted = fixture.countLap(pilotId, lapn, raceMs, lapMs);
        fixture.feed->lapCounted(counted);
        publisher->lapCounted(counted);
    }

    qint64 lapIdOf(int pilotId, int lapn)
    {
        QSqlQuery q(fixture.db.db());
        q.exec(QStringLiteral("SELECT id FROM laps WHERE pilotid=%1 AND lapn=%2").arg(pilotId).arg(lapn));
        return q.next() ? q.value(0).toLongLong() : -1;
    }

    LiveFixture fixture;
    std::unique_ptr<MqttPublisher> publisher;
};

QJsonObject json(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// Lap ids of the lap messages, in the order received, and how many came twice.
QList<qint64> lapIds(const QList<MqttMessage> &messages, int *duplicates = nullptr)
{
    QList<qint64> ids;
    int dup = 0;
    for (const MqttMessage &m : messages) {
        const qint64 id = qint64(json(m.payload).value(QStringLiteral("lapId")).toDouble());
        if (ids.contains(id))
            ++dup;
        else
            ids << id;
    }
    if (duplicates)
        *duplicates = dup;
    return ids;
}

// The child process of killedWithLapsWaiting: records laps while no broker
// answers, says so, and waits to be killed.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Database db;
    if (!db.open(qEnvironmentVariable(kChildDb), QStringLiteral("child")))
        return 2;
    Settings settings;
    settings.set(QStringLiteral("chsavelogfile"), false);
    OperatorLog log(settings, QDir::tempPath());
    StageSelection selection;
    MqttPublisher publisher(db.db(), settings, log, &selection, nullptr);
    publisher.setRetryDelays(100, 300);
    settings.set(QLatin1String(MqttPublisher::kUrl), qEnvironmentVariable(kChildUrl));
    settings.set(QLatin1String(MqttPublisher::kEnabled), true);
    publisher.apply();
    QObject::connect(&publisher, &MqttPublisher::statusChanged, [](const QString &s) {
        if (s.startsWith(QLatin1String("Connected")))
            std::cout << "connected" << std::endl;
    });
    const int laps = qEnvironmentVariableIntValue(kChildLaps);
    for (int n = 1; n <= laps; ++n) {
        QSqlQuery q(db.db());
        q.prepare(
            QStringLiteral("INSERT INTO laps (pilotid, lapn, laptime, laptimetxt) VALUES (7, ?, ?, '')"));
        q.addBindValue(n);
        q.addBindValue(n * 30000);
        q.exec();
        CountedLap lap;
        lap.lapRowId = q.lastInsertId().toLongLong();
        lap.pilotId = 7;
        lap.lapn = n;
        lap.raceMs = n * 30000;
        lap.lapMs = 30000;
        publisher.lapCounted(lap);
    }
    publisher.flush();
    std::cout << "waiting " << publisher.waitingCount() << std::endl;
    return app.exec();
}

} // namespace

class TestMqtt : public QObject
{
    Q_OBJECT
private slots:
    void brokerAddress_data();
    void brokerAddress();
    void raceTopicsAndPayloads();
    void lapsWithoutTheWebServer();
    void lapsOnceEachToPersistentSession();
    void brokerRestartMidRace();
    void killedWithLapsWaiting();
    void lastWillOnKill();
    void wrongPassword();
    void tls();
};

void TestMqtt::brokerAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << "mqtt://broker.local:1884" << true << "broker.local" << 1884 << false;
    QTest::newRow("tls default port") << "mqtts://broker.example" << true << "broker.example" << 8883 << true;
    QTest::newRow("plain default port") << " mqtt://127.0.0.1 " << true << "127.0.0.1" << 1883 << false;
    QTest::newRow("ipv6") << "mqtt://[::1]:1883" << true << "::1" << 1883 << false;
    QTest::newRow("other scheme") << "http://broker:1883" << false << "" << 0 << false;
    QTest::newRow("no scheme") << "broker:1883" << false << "" << 0 << false;
    QTest::newRow("password in address") << "mqtt://u:secret@broker:1883" << false << "" << 0 << false;
    QTest::newRow("bad port") << "mqtt://broker:99999" << false << "" << 0 << false;
    QTest::newRow("empty") << "" << false << "" << 0 << false;
}

void TestMqtt::brokerAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    MqttOptions o;
    QString error;
    QCOMPARE(parseMqttUrl(url, &o, &error), ok);
    if (!ok) {
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains(QLatin1String("secret")));
        return;
    }
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QCOMPARE(o.host, host);
    QCOMPARE(o.port, port);
    QCOMPARE(o.tls, tls);
}

void TestMqtt::raceTopicsAndPayloads()
{
    MqttTestBroker broker;
    QVERIFY(broker.start());
    MqttTestSubscriber sub(QStringLiteral("viewer"), true);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/#")));

    MqttFixture m;
    m.fixture.smallRace();
    QSignalSpy raceJson(m.fixture.feed.get(), &LiveFeed::raceJsonReady);
    QSignalSpy resultsJson(m.fixture.feed.get(), &LiveFeed::resultsJsonReady);
    m.enable(broker.url());
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->isConnected(), 5000);
    QCOMPARE(m.publisher->statusText(), QStringLiteral("Connected to %1").arg(broker.url()));
    QTRY_COMPARE(sub.last(QStringLiteral("lapvane/status")), QByteArray("online"));
    QCOMPARE(sub.messagesOn(QStringLiteral("lapvane/status")).last().retained,
             false); // live, not from the store

    // The race and the results: exactly the web server's JSON.
    QTRY_VERIFY(!raceJson.isEmpty());
    QTRY_COMPARE(json(sub.last(QStringLiteral("lapvane/1/race"))), raceJson.last().at(0).toJsonObject());
    QTRY_VERIFY(!resultsJson.isEmpty());
    QTRY_COMPARE(json(sub.last(QStringLiteral("lapvane/1/results"))),
                 resultsJson.last().at(0).toJsonObject());

    // A lap: one message with the stored lap's id; the race follows it.
    m.lap(2, 2, 61000, 30000);
    QTRY_COMPARE(sub.messagesOn(QStringLiteral("lapvane/1/lap")).size(), 1);
    const QJsonObject lap = json(sub.messagesOn(QStringLiteral("lapvane/1/lap")).first().payload);
    QCOMPARE(qint64(lap.value(QStringLiteral("lapId")).toDouble()), m.lapIdOf(2, 2));
    QCOMPARE(lap.value(QStringLiteral("pilotid")).toInt(), 2);
    QCOMPARE(lap.value(QStringLiteral("lapn")).toInt(), 2);
    QCOMPARE(lap.value(QStringLiteral("lapTimeMs")).toDouble(), 30000.0);
    QCOMPARE(lap.value(QStringLiteral("raceTimeMs")).toDouble(), 61000.0);
    QCOMPARE(lap.value(QStringLiteral("lapTime")).toString(), QStringLiteral("000:30.000"));
    QCOMPARE(lap.value(QStringLiteral("name")).toString(), QStringLiteral("Bob \"Quick\" <b>"));
    QTRY_COMPARE(json(sub.last(QStringLiteral("lapvane/1/race"))), raceJson.last().at(0).toJsonObject());
    QCOMPARE(
        json(sub.last(QStringLiteral("lapvane/1/race"))).value(QStringLiteral("pilots")).toArray().size(), 3);
    QTRY_COMPARE(m.publisher->waitingCount(), 0);

    // A correction: Anna's second lap deleted, her third becomes lap 2. The
    // publisher compares with the laps it saw at her last pass.
    m.lap(1, 3, 88000, 30000);
    m.publisher->flush();
    const qint64 second = m.lapIdOf(1, 2);
    const qint64 third = m.lapIdOf(1, 3);
    m.fixture.exec(QStringLiteral("DELETE FROM laps WHERE id=%1").arg(second));
    m.fixture.exec(QStringLiteral("UPDATE laps SET lapn=2 WHERE id=%1").arg(third));
    m.fixture.exec(QStringLiteral("UPDATE onerace SET lapno=2 WHERE pilotid=1"));
    m.publisher->lapsCorrected(1);
    QTRY_COMPARE(sub.messagesOn(QStringLiteral("lapvane/1/lap/deleted")).size(), 1);
    const QJsonObject deleted = json(sub.messagesOn(QStringLiteral("lapvane/1/lap/deleted")).first().payload);
    QCOMPARE(qint64(deleted.value(QStringLiteral("lapId")).toDouble()), second);
    QCOMPARE(deleted.value(QStringLiteral("pilotid")).toInt(), 1);
    QCOMPARE(deleted.value(QStringLiteral("lapn")).toInt(), 2);
    QTRY_COMPARE(sub.messagesOn(QStringLiteral("lapvane/1/lap/changed")).size(), 1);
    const QJsonObject changed = json(sub.messagesOn(QStringLiteral("lapvane/1/lap/changed")).first().payload);
    QCOMPARE(qint64(changed.value(QStringLiteral("lapId")).toDouble()), third);
    QCOMPARE(changed.value(QStringLiteral("lapn")).toInt(), 2);
    QCOMPARE(changed.value(QStringLiteral("lapTimeMs")).toDouble(), 58000.0); // from lap 1's pass at 30 s
    QCOMPARE(sub.messagesOn(QStringLiteral("lapvane/1/lap")).size(), 2);

    // A bracket once the stage is one, and its end when it is none again.
    m.publisher->publishBracket(QJsonObject{{"stageId", 1}, {"bracket", QJsonValue::Null}});
    m.publisher->publishBracket(
        QJsonObject{{"stageId", 1}, {"bracket", QJsonObject{{"stage", "Final"}, {"rounds", QJsonArray{}}}}});
    QTRY_COMPARE(sub.messagesOn(QStringLiteral("lapvane/1/bracket")).size(), 1);
    QCOMPARE(json(sub.last(QStringLiteral("lapvane/1/bracket"))).value("bracket").toObject().value("stage"),
             QJsonValue("Final"));

    // Retained: a subscriber that comes later gets race, results and status.
    MqttTestSubscriber late(QStringLiteral("late"), true);
    QVERIFY(late.connectTo(broker.port(), QStringLiteral("lapvane/#")));
    QTRY_COMPARE(late.last(QStringLiteral("lapvane/status")), QByteArray("online"));
    QTRY_COMPARE(json(late.last(QStringLiteral("lapvane/1/race"))), raceJson.last().at(0).toJsonObject());
    QVERIFY(late.messagesOn(QStringLiteral("lapvane/1/race")).last().retained);
    QTRY_VERIFY(!late.last(QStringLiteral("lapvane/1/results")).isEmpty());
    QTRY_VERIFY(!late.last(QStringLiteral("lapvane/1/bracket")).isEmpty());
    QVERIFY(late.messagesOn(QStringLiteral("lapvane/1/lap")).isEmpty()); // laps are not retained
    m.publisher->publishBracket(QJsonObject{{"stageId", 2}, {"bracket", QJsonValue::Null}});
    QTRY_VERIFY(json(late.last(QStringLiteral("lapvane/1/bracket"))).value("bracket").isNull());

    // Switched off: a goodbye, and the status reads offline.
    m.fixture.settings.set(QLatin1String(MqttPublisher::kEnabled), false);
    m.publisher->apply();
    QCOMPARE(m.publisher->statusText(), QStringLiteral("Off"));
    QTRY_COMPARE(sub.last(QStringLiteral("lapvane/status")), QByteArray("offline"));
}

// Laps and their corrections need nothing of the web server: each lap
// message is made from the counted lap itself (its row id, the pilot's name),
// a correction names the pilot from the race list.
void TestMqtt::lapsWithoutTheWebServer()
{
    MqttTestBroker broker;
    QVERIFY(broker.start());
    MqttTestSubscriber sub(QStringLiteral("viewer"), true);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/#")));
    MqttFixture m(false);
    m.fixture.smallRace();
    m.enable(broker.url());
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->isConnected(), 5000);

    m.publisher->lapCounted(m.fixture.countLap(2, 2, 61000, 30000));
    QTRY_COMPARE(sub.messagesOn(QStringLiteral("lapvane/1/lap")).size(), 1);
    const QJsonObject lap = json(sub.messagesOn(QStringLiteral("lapvane/1/lap")).first().payload);
    QCOMPARE(qint64(lap.value(QStringLiteral("lapId")).toDouble()), m.lapIdOf(2, 2));
    QCOMPARE(lap.value(QStringLiteral("name")).toString(), QStringLiteral("Bob \"Quick\" <b>"));

    // Cid's lap changed by hand before any of his was counted here: his name
    // comes from the race list.
    m.publisher->lapsCorrected(3);
    QTRY_COMPARE(sub.messagesOn(QStringLiteral("lapvane/1/lap/changed")).size(), 1);
    QCOMPARE(json(sub.messagesOn(QStringLiteral("lapvane/1/lap/changed")).at(0).payload).value("name").toString(),
             QStringLiteral("Cid"));
    // Anna's new lap, then corrected: one change, named as her lap was.
    m.publisher->lapCounted(m.fixture.countLap(1, 3, 88000, 30000));
    m.publisher->flush();
    m.fixture.exec(QStringLiteral("UPDATE laps SET laptime=87000 WHERE pilotid=1 AND lapn=3"));
    m.publisher->lapsCorrected(1);
    QTRY_COMPARE(sub.messagesOn(QStringLiteral("lapvane/1/lap/changed")).size(), 2);
    const QJsonObject changed = json(sub.messagesOn(QStringLiteral("lapvane/1/lap/changed")).at(1).payload);
    QCOMPARE(qint64(changed.value(QStringLiteral("lapId")).toDouble()), m.lapIdOf(1, 3));
    QCOMPARE(changed.value(QStringLiteral("raceTimeMs")).toDouble(), 87000.0);
    QCOMPARE(changed.value(QStringLiteral("name")).toString(), QString::fromUtf8("Анна Смирнова"));
    QCOMPARE(sub.messagesOn(QStringLiteral("lapvane/1/race")).size(), 0);
}

void TestMqtt::lapsOnceEachToPersistentSession()
{
    MqttTestBroker broker;
    QVERIFY(broker.start());
    MqttTestSubscriber sub(QStringLiteral("board-1"), false);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/+/lap")));
    MqttFixture m;
    m.fixture.smallRace();
    m.enable(broker.url());
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->isConnected(), 5000);

    QList<qint64> expected;
    for (int n = 3; n <= 42; ++n) {
        m.lap(1, n, n * 30000, 30000);
        if (n % 5 == 0)
            QCoreApplication::processEvents();
    }
    m.publisher->flush();
    for (int n = 3; n <= 42; ++n)
        expected << m.lapIdOf(1, n);
    QTRY_COMPARE_WITH_TIMEOUT(sub.messages().size(), 40, 5000);
    QTest::qWait(300);
    int duplicates = -1;
    QCOMPARE(lapIds(sub.messages(), &duplicates), expected);
    QCOMPARE(duplicates, 0);
    QCOMPARE(sub.messages().size(), 40);
    QTRY_COMPARE(m.publisher->waitingCount(), 0);
}

void TestMqtt::brokerRestartMidRace()
{
    MqttTestBroker broker;
    broker.persistent = true;
    QVERIFY(broker.start());
    MqttTestSubscriber sub(QStringLiteral("league-site"), false);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/+/lap")));
    MqttFixture m;
    m.fixture.smallRace();
    m.enable(broker.url());
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->isConnected(), 5000);

    for (int n = 3; n <= 12; ++n)
        m.lap(1, n, n * 30000, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sub.messages().size(), 10, 5000);

    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m.publisher->isConnected(), 5000);
    QTRY_VERIFY(
        m.publisher->statusText().startsWith(QStringLiteral("Reconnecting to %1: ").arg(broker.url())));
    for (int n = 13; n <= 22; ++n) {
        m.lap(1, n, n * 30000, 30000);
        QTest::qWait(20);
    }
    m.publisher->flush();
    QCOMPARE(m.publisher->waitingCount(), 10);

    QVERIFY(broker.start());
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->isConnected(), 5000);
    for (int n = 23; n <= 27; ++n)
        m.lap(1, n, n * 30000, 30000);
    m.publisher->flush();

    QList<qint64> expected;
    for (int n = 3; n <= 27; ++n)
        expected << m.lapIdOf(1, n);
    // At least once: a lap the broker had not acknowledged may come twice;
    // in first arrival every lap is there, in order.
    QTRY_COMPARE_WITH_TIMEOUT(lapIds(sub.messages()), expected, 10000);
    QTRY_COMPARE(m.publisher->waitingCount(), 0);
    // The retained race is back on the restarted broker.
    MqttTestSubscriber late(QStringLiteral("late"), true);
    QVERIFY(late.connectTo(broker.port(), QStringLiteral("lapvane/1/race")));
    QTRY_VERIFY(!late.last(QStringLiteral("lapvane/1/race")).isEmpty());
}

void TestMqtt::killedWithLapsWaiting()
{
    MqttTestBroker broker; // not started yet: its port refuses
    MqttFixture m;         // the database the child writes to
    const QString dbPath = m.fixture.db.db().databaseName();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildDb), dbPath);
    env.insert(QLatin1String(kChildUrl), broker.url());
    env.insert(QLatin1String(kChildLaps), QStringLiteral("6"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("waiting"), 20000);
    QTest::qWait(200);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QVERIFY2(said.contains("waiting 6"), said.constData());

    // The program starts again, with the broker back.
    QVERIFY(broker.start());
    MqttTestSubscriber sub(QStringLiteral("viewer"), false);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/+/lap")));
    QCOMPARE(m.publisher->waitingCount(), 6);
    m.enable(broker.url());
    QTRY_COMPARE_WITH_TIMEOUT(sub.messages().size(), 6, 5000);
    QList<qint64> expected;
    for (int n = 1; n <= 6; ++n)
        expected << m.lapIdOf(7, n);
    QCOMPARE(lapIds(sub.messages()), expected);
    QTRY_COMPARE(m.publisher->waitingCount(), 0);
}

void TestMqtt::lastWillOnKill()
{
    MqttTestBroker broker;
    QVERIFY(broker.start());
    MqttTestSubscriber sub(QStringLiteral("monitor"), true);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/status")));
    MqttFixture m;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildDb), m.fixture.db.db().databaseName());
    env.insert(QLatin1String(kChildUrl), broker.url());
    env.insert(QLatin1String(kChildLaps), QStringLiteral("0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("connected"), 20000);
    QTRY_COMPARE(sub.last(QStringLiteral("lapvane/status")), QByteArray("online"));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(sub.last(QStringLiteral("lapvane/status")), QByteArray("offline"), 5000);
}

void TestMqtt::wrongPassword()
{
    MqttTestBroker broker;
    const QString passwords = QDir(broker.folder()).filePath(QStringLiteral("passwords"));
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {QStringLiteral("-c"), QStringLiteral("-b"), passwords,
                                QStringLiteral("director"), QStringLiteral("right-one")}),
             0);
    broker.extraConfig << QStringLiteral("password_file %1").arg(passwords);
    broker.extraConfig << QStringLiteral("allow_anonymous false"); // the last line of a kind holds
    QVERIFY(broker.start());

    MqttFixture m;
    LogCapture log(*m.fixture.log);
    m.fixture.smallRace();
    QSignalSpy raceJson(m.fixture.feed.get(), &LiveFeed::raceJsonReady);
    m.enable(broker.url(), QStringLiteral("director"), QStringLiteral("Wr0ngPass"));
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->statusText().contains(QLatin1String("not authorised")), 5000);
    QVERIFY2(m.publisher->statusText().startsWith(QStringLiteral("Reconnecting to %1: ").arg(broker.url())),
             qPrintable(m.publisher->statusText()));

    // The race goes on: laps are counted, the live data follows, the laps wait.
    const int before = int(raceJson.size());
    m.lap(2, 2, 61000, 30000);
    m.lap(1, 3, 88000, 30000);
    m.publisher->flush();
    QTRY_VERIFY(raceJson.size() > before);
    QCOMPARE(m.publisher->waitingCount(), 2);
    for (const QString &line : log.lines)
        QVERIFY2(!line.contains(QLatin1String("Wr0ngPass")), qPrintable(line));
    QVERIFY(!m.publisher->statusText().contains(QLatin1String("Wr0ngPass")));

    // The right password: the laps go out.
    MqttTestSubscriber sub(QStringLiteral("viewer"), true);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/+/lap"), QStringLiteral("director"),
                          QStringLiteral("right-one")));
    m.fixture.settings.set(QLatin1String(MqttPublisher::kPassword), QStringLiteral("right-one"));
    m.publisher->apply();
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->isConnected(), 5000);
    QTRY_COMPARE(sub.messages().size(), 2);
    QTRY_COMPARE(m.publisher->waitingCount(), 0);
}

void TestMqtt::tls()
{
    MqttTestBroker broker;
    const QDir dir(broker.folder());
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        const bool ok = p.waitForFinished(30000) && p.exitCode() == 0;
        if (!ok)
            qWarning("openssl %s: %s", qPrintable(args.join(QLatin1Char(' '))), p.readAll().constData());
        return ok;
    };
    // A test CA, a server certificate for 127.0.0.1 signed by it, and another CA.
    QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt",
                 "-days", "2", "-subj", "/CN=Test CA"}));
    QVERIFY(run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                 "-subj", "/CN=127.0.0.1"}));
    QFile ext(dir.filePath(QStringLiteral("ext.cnf")));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    QVERIFY(run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                 "-out", "server.crt", "-days", "2", "-extfile", "ext.cnf"}));
    QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out", "other.crt",
                 "-days", "2", "-subj", "/CN=Other CA"}));
    const quint16 tlsPort = freeLoopbackPort();
    broker.extraConfig << QStringLiteral("listener %1 127.0.0.1").arg(tlsPort)
                       << QStringLiteral("cafile %1").arg(dir.filePath(QStringLiteral("ca.crt")))
                       << QStringLiteral("certfile %1").arg(dir.filePath(QStringLiteral("server.crt")))
                       << QStringLiteral("keyfile %1").arg(dir.filePath(QStringLiteral("server.key")));
    QVERIFY(broker.start());
    MqttTestSubscriber sub(QStringLiteral("viewer"), true);
    QVERIFY(sub.connectTo(broker.port(), QStringLiteral("lapvane/+/lap")));

    MqttFixture m;
    LogCapture log(*m.fixture.log);
    m.fixture.smallRace();
    // The broker's plain port reached over TLS: said in plain words; the log
    // keeps the TLS library's own.
    const QString plain = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port());
    m.enable(plain);
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->statusText().contains(QLatin1String("did not answer TLS")), 5000);
    QCOMPARE(m.publisher->statusText(),
             QStringLiteral("Reconnecting to %1: the broker did not answer TLS (is it a plain MQTT port?)")
                 .arg(plain));
    QVERIFY(!m.publisher->isConnected());
    const QStringList said = log.lines.filter(QStringLiteral("MQTT: no connection to ") + plain);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QLatin1String("is it a plain MQTT port?); ")) &&
                 said.first().contains("SSL"),
             qPrintable(said.first()));

    const QString url = QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsPort);
    // A CA that did not sign the server's certificate: refused, with the reason.
    m.fixture.settings.set(QLatin1String(MqttPublisher::kCaFile), dir.filePath(QStringLiteral("other.crt")));
    m.enable(url);
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->statusText().contains(QLatin1String("certificate verify failed")),
                             5000);
    QVERIFY(!m.publisher->isConnected());

    m.fixture.settings.set(QLatin1String(MqttPublisher::kCaFile), dir.filePath(QStringLiteral("ca.crt")));
    m.publisher->apply();
    QTRY_VERIFY_WITH_TIMEOUT(m.publisher->isConnected(), 5000);
    m.lap(2, 2, 61000, 30000);
    QTRY_COMPARE(sub.messages().size(), 1);
    QCOMPARE(qint64(json(sub.messages().first().payload).value(QStringLiteral("lapId")).toDouble()),
             m.lapIdOf(2, 2));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildDb))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestMqtt test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mqtt.moc"
