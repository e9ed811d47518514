#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "http/kept_connection.h"
#include "http/test_server.h"
#include "log/logger.h"
#include "run/testing.h"

namespace quorix::http {
namespace {

using testing::Reply;
using testing::TestServer;

constexpr char kServer[] = "127.0.0.1";
constexpr char kUserAgent[] = "User-Agent: Korvendale 3.50 (http://quorix.invalid/)\r\n";
constexpr int kSlot = 1;

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 23);
  return data;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run().log.SetMainLog(log::Logger::OpenLogFile(scratch_.PathOf("QUORIX.LOG")), "");
  }
  void TearDown() override { run().log.CloseLogs(); }

  run::Run& run() { return test_run_.run; }
  run::Slot& slot(int number = kSlot) { return run().slots[static_cast<size_t>(number)]; }
  run::WorkerConnections& connections(int number = kSlot) { return slot(number).connections; }
  Requester requester(int number = kSlot) {
    return Requester{slot(number).web,           run().log,         number,
                     slot(number).connections, run().open_handles, run().total_bytes,
                     nullptr};
  }
  // The request's text; last_ keeps the whole result.
  std::string Get(std::string_view path, FetchConnections* kept = nullptr) {
    last_ = HttpGet(requester(), path, kept);
    return last_.text;
  }
  std::string Post(std::string_view path, std::string_view body) {
    last_ = HttpPost(requester(), path, body, [this] { ++form_connections_; });
    return last_.text;
  }
  Outcome PostOutcome(std::string_view path, std::string_view body) {
    last_ = HttpPost(requester(), path, body, [this] { ++form_connections_; });
    return last_.outcome;
  }

  // Points `number`'s web settings at `server` with the given time-out.
  void UseServer(const TestServer& server, int timeout_seconds = 5, int number = kSlot) {
    ASSERT_TRUE(server.listening());
    slot(number).web.server = kServer;
    slot(number).web.port = server.port();
    slot(number).web.port_valid = true;
    slot(number).web.timeout_seconds = timeout_seconds;
  }

  std::string Log() { return scratch_.Read("QUORIX.LOG"); }
  // True when the log holds a line of `level` for slot 1 whose message is `message`.
  bool LogHasLine(int level, const std::string& message) {
    const std::string log = Log();
    const std::string tail = "QUORIX #1: " + message + "\r\n";
    const std::string mark(log::Logger::LevelMark(level));
    for (size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1)) {
      const size_t line_start = log.rfind('\n', at);
      const size_t start = line_start == std::string::npos ? 0 : line_start + 1;
      if (log.compare(start, mark.size(), mark) == 0) return true;
    }
    return false;
  }

  quorix::testing::ScratchDir scratch_;
  quorix::testing::TestRun test_run_;
  Response last_;
  int form_connections_ = 0;  // forms whose connection opened
};

TEST_F(HttpClientTest, GetSendsTheFiveLinesAndReturnsTheWholeResponse) {
  const std::string reply = "HTTP/1.0 200 OK\r\n\r\n<html>hello</html>";
  TestServer server(Reply{reply});
  UseServer(server);

  EXPECT_EQ(Get("/a/b.php?x=1"), reply);

  const std::string expected_request = std::string("GET /a/b.php?x=1 HTTP/1.0\r\n") +
                                       "Host: 127.0.0.1\r\n" + "Referer: 127.0.0.1\r\n" +
                                       kUserAgent + "\r\n";
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], expected_request);
  EXPECT_EQ(run().total_bytes.load(),
            static_cast<long long>(expected_request.size() + reply.size()));
  EXPECT_TRUE(LogHasLine(log::kProgress, "GET: /a/b.php?x=1"));
  EXPECT_EQ(connections().connected.load(), 0);
  EXPECT_GT(connections().socket.load(), 0);
  EXPECT_EQ(run().open_handles.load(), 0);
  EXPECT_EQ(last_.outcome, Outcome::kAnswered);
  EXPECT_TRUE(last_.sent);
}

TEST_F(HttpClientTest, PathIsSentWithoutSurroundingBlanks) {
  TestServer server(Reply{"HTTP/1.0 200 OK\r\n\r\n"});
  UseServer(server);

  Get("   /x.php?a=1  ");

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].substr(0, 25), "GET /x.php?a=1 HTTP/1.0\r\n");
}

TEST_F(HttpClientTest, LineBreaksInAPathCannotAddHeaderLines) {
  TestServer server(Reply{"HTTP/1.0 200 OK\r\n\r\n"});
  UseServer(server);

  Get(std::string("/t.html\r\nCookie: x\0y", 20));

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].substr(0, 45), "GET /t.html%0D%0ACookie: x%00y HTTP/1.0\r\nHost");
}

TEST_F(HttpClientTest, PostSendsHeadersThenTheBodyWithNothingAfterIt) {
  const std::string body = "Subject=Hi&Body=Hello+World";
  ASSERT_EQ(body.size(), 27u);
  const std::string reply = "HTTP/1.0 200 OK\r\n\r\nThanks for posting";
  TestServer server(Reply{reply});
  UseServer(server);

  EXPECT_EQ(Post("/cgi-bin/postings.cgi", body), reply);

  const std::string expected_request =
      std::string("POST /cgi-bin/postings.cgi HTTP/1.0\r\n") + "Referer: 127.0.0.1\r\n" +
      "Host: 127.0.0.1\r\n" + kUserAgent + "Content-type: application/x-www-form-urlencoded\r\n" +
      "Content-Length: 27\r\n" + "\r\n" + body;
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], expected_request);
  // Every byte sent is counted: nothing follows the body.
  EXPECT_EQ(run().total_bytes.load(),
            static_cast<long long>(expected_request.size() + reply.size()));
  EXPECT_EQ(form_connections_, 1);
  EXPECT_TRUE(LogHasLine(log::kProgress, "POST: /cgi-bin/postings.cgi"));
  EXPECT_EQ(connections().connected.load(), 0);
}

// A server that closes the connection without a byte leaves a level-2 line
// naming itself and the path, for a page as for a form.
TEST_F(HttpClientTest, AnAnswerThatNeverCameIsLogged) {
  for (const bool post : {false, true}) {
    TestServer server(Reply{""});
    UseServer(server);
    const std::string path = post ? "/form.cgi" : "/page.html";
    EXPECT_EQ(post ? Post(path, "a=1") : Get(path), "");
    EXPECT_TRUE(LogHasLine(log::kProblem, "No answer from 127.0.0.1: " + path)) << Log();
  }
}

TEST_F(HttpClientTest, ResponseOfTenThousandBytesIsReadWhole) {
  const std::string reply = Pattern(10000);
  TestServer server(Reply{reply});
  UseServer(server);

  const std::string response = Get("/big");

  EXPECT_EQ(response.size(), 10000u);
  EXPECT_EQ(response, reply);
}

TEST_F(HttpClientTest, SilentServerGivesEmptyResultAfterTheTimeOut) {
  Reply reply;
  reply.silent = true;
  TestServer server(reply);
  UseServer(server, /*timeout_seconds=*/1);

  EXPECT_EQ(Get("/stall"), "");

  EXPECT_EQ(connections().connected.load(), 0);
  EXPECT_EQ(last_.outcome, Outcome::kNoAnswer);
  EXPECT_EQ(run().open_handles.load(), 0);
}

TEST_F(HttpClientTest, DrippingServerIsCutAtTheRequestBoundAndCountsAsFailed) {
  Reply reply;
  reply.data = "HTTP/1.0 200 OK\r\n\r\n<html>" + std::string(100000, 'x');
  reply.drip_ms = 100;  // every receive gets a byte long before WebTimeOut
  TestServer server(reply);
  UseServer(server, /*timeout_seconds=*/1);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PostOutcome("/drip", "a=1"), Outcome::kTimedOut);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(last_.text, "");
  EXPECT_TRUE(last_.sent);
  EXPECT_GE(took, std::chrono::seconds(kRequestTimeOuts));
  EXPECT_LT(took, std::chrono::seconds(kRequestTimeOuts + 20));
  EXPECT_TRUE(LogHasLine(log::kProblem, "Request to 127.0.0.1 cut after 8 seconds: /drip"));
  EXPECT_EQ(connections().connected.load(), 0);
}

TEST_F(HttpClientTest, PostOutcomeTellsWhetherTheFormWentOutAndWasAnswered) {
  Reply silent;
  silent.silent = true;
  int closed_port = 0;
  {
    TestServer gone(Reply{""});
    closed_port = gone.port();
  }
  struct Case {
    const char* what;
    Reply reply;
    bool reachable;
    Outcome expected;
    bool sent;
  };
  const Case cases[] = {
      {"answered", Reply{"HTTP/1.0 200 OK\r\n\r\nok"}, true, Outcome::kAnswered, true},
      {"closed without a byte", Reply{""}, true, Outcome::kNoAnswer, true},
      {"silent past WebTimeOut", silent, true, Outcome::kNoAnswer, true},
      {"nobody listening", Reply{""}, false, Outcome::kHostNotFound, false},
  };
  for (const Case& c : cases) {
    TestServer server(c.reply);
    UseServer(server, /*timeout_seconds=*/1);
    if (!c.reachable) slot().web.port = closed_port;
    EXPECT_EQ(PostOutcome("/p", "a=1"), c.expected) << c.what;
    EXPECT_EQ(last_.sent, c.sent) << c.what;
  }
}

TEST_F(HttpClientTest, KillFromAnotherThreadEndsTheRequestAtOnce) {
  Reply reply;
  reply.silent = true;
  TestServer server(reply);
  UseServer(server, /*timeout_seconds=*/120);

  auto request = std::async(std::launch::async, [&] { return Get("/stall"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (connections().connected.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(connections().connected.load(), 1);
  EXPECT_TRUE(connections().InterruptAll());

  // Far below the 120-second time-out: only the kill can end it this soon.
  ASSERT_EQ(request.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(request.get(), "");
  EXPECT_EQ(connections().connected.load(), 0);
  EXPECT_FALSE(connections().InterruptAll());  // detached again
}

TEST_F(HttpClientTest, UnresolvableHostIsReportedAndFailsTheSlot) {
  slot().web.server = "no-such-host.invalid";
  slot().web.port = 80;
  slot().web.timeout_seconds = 2;

  EXPECT_EQ(Get("/x"), "");

  EXPECT_EQ(last_.outcome, Outcome::kHostNotFound);
  EXPECT_TRUE(LogHasLine(log::kProblem, "WebBBS Server no-such-host.invalid not found"));
  EXPECT_EQ(connections().connected.load(), 0);
  EXPECT_EQ(run().open_handles.load(), 0);
}

TEST_F(HttpClientTest, RefusedConnectionIsReportedAsHostNotFound) {
  int closed_port = 0;
  {
    TestServer gone(Reply{""});
    closed_port = gone.port();
  }
  slot().web.server = kServer;
  slot().web.port = closed_port;
  slot().web.timeout_seconds = 2;

  EXPECT_EQ(Post("/p", "a=1"), "");

  EXPECT_EQ(last_.outcome, Outcome::kHostNotFound);
  EXPECT_TRUE(LogHasLine(log::kProblem, "WebBBS Server 127.0.0.1 not found"));
}

TEST_F(HttpClientTest, EmptyServerMakesNoRequest) {
  slot().web.server = "";
  slot().web.port = 80;

  EXPECT_EQ(Get("/x"), "");

  EXPECT_EQ(last_.outcome, Outcome::kNoServer);
  EXPECT_TRUE(LogHasLine(log::kError, "No WebBBS-Server specified"));
  EXPECT_EQ(run().total_bytes.load(), 0);
}

TEST_F(HttpClientTest, InvalidPortIsAnErrorAndNeverConnects) {
  TestServer server(Reply{"never"});
  UseServer(server);
  slot().web.port = 0;  // as the configuration leaves a port out of range
  slot().web.port_valid = false;

  EXPECT_EQ(Get("/x"), "");

  EXPECT_EQ(last_.outcome, Outcome::kBadPort);
  EXPECT_TRUE(LogHasLine(log::kError, "Invalid WebPort (not in 1..65535)"));
  EXPECT_EQ(connections().socket.load(), 0);
  EXPECT_EQ(run().total_bytes.load(), 0);
}

TEST_F(HttpClientTest, PortMarkedInvalidIsNotUsedEvenWhenInRange) {
  TestServer server(Reply{"never"});
  UseServer(server);
  slot().web.port_valid = false;

  EXPECT_EQ(Get("/x"), "");
  EXPECT_EQ(run().total_bytes.load(), 0);
}

TEST_F(HttpClientTest, FullHandleTableRefusesTheRequest) {
  TestServer server(Reply{"never"});
  UseServer(server);
  slot().status.Set("before");
  run().open_handles.store(run::kMaxOpenHandles);

  EXPECT_EQ(Get("/x"), "");

  EXPECT_TRUE(LogHasLine(log::kError, "Not enough handles free"));
  EXPECT_EQ(last_.outcome, Outcome::kNoHandle);
  EXPECT_EQ(slot().status.Get(), "before");  // a request never writes the panel
  EXPECT_EQ(run().open_handles.load(), run::kMaxOpenHandles);
  EXPECT_EQ(run().total_bytes.load(), 0);
}

TEST_F(HttpClientTest, LastFreeHandleIsUsedAndGivenBack) {
  TestServer server(Reply{"ok"});
  UseServer(server);
  run().open_handles.store(run::kMaxOpenHandles - 1);

  EXPECT_EQ(Get("/x"), "ok");
  EXPECT_EQ(run().open_handles.load(), run::kMaxOpenHandles - 1);
}

TEST_F(HttpClientTest, ResponseLargerThan64MiBIsCutThereAndLogged) {
  Reply reply;
  reply.data = Pattern(1024 * 1024 + 16);
  reply.repeat = 65;  // 65 MiB and a little more
  TestServer server(reply);
  UseServer(server);

  const std::string response = Get("/huge");

  ASSERT_EQ(static_cast<int64_t>(response.size()), kMaxResponseBytes);
  EXPECT_EQ(response.compare(0, reply.data.size(), reply.data), 0);
  EXPECT_TRUE(LogHasLine(log::kProblem, "Response from 127.0.0.1 cut at 64 MiB"));
  EXPECT_EQ(connections().connected.load(), 0);
}

TEST_F(HttpClientTest, ResponseOfExactly64MiBIsKeptWithoutComplaint) {
  Reply reply;
  reply.data = Pattern(1024 * 1024);
  reply.repeat = 64;
  TestServer server(reply);
  UseServer(server);

  const std::string response = Get("/exact");

  EXPECT_EQ(static_cast<int64_t>(response.size()), kMaxResponseBytes);
  EXPECT_FALSE(LogHasLine(log::kProblem, "Response from 127.0.0.1 cut at 64 MiB"));
}

TEST_F(HttpClientTest, TwoWorkersPostingAtOnceEachGetTheirWholeAnswer) {
  const std::string answer_a(300000, 'a');
  const std::string answer_b(300000, 'b');
  TestServer server_a(Reply{answer_a});
  TestServer server_b(Reply{answer_b});
  UseServer(server_a, 5, 1);
  UseServer(server_b, 5, 2);

  auto post_a =
      std::async(std::launch::async, [&] { return HttpPost(requester(1), "/p", "x=1").text; });
  auto post_b =
      std::async(std::launch::async, [&] { return HttpPost(requester(2), "/p", "x=2").text; });
  EXPECT_EQ(post_a.get(), answer_a);
  EXPECT_EQ(post_b.get(), answer_b);
}


// An HTTP proxy (the test server stands in for it) gets the absolute form of
// a plain box's request, with the proxy's login after the request line.
TEST_F(HttpClientTest, PlainRequestsThroughAnHttpProxyTakeTheAbsoluteForm) {
  const std::string reply = "HTTP/1.0 200 OK\r\n\r\n<html>via proxy</html>";
  TestServer proxy(Reply{reply});
  ASSERT_TRUE(proxy.listening());
  slot().web.server = "forum.example";
  slot().web.port = 8080;
  slot().web.timeout_seconds = 5;
  slot().web.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  slot().web.proxy_user = "Aladdin";
  slot().web.proxy_password = "open sesame";

  EXPECT_EQ(Get("/a/b.php?x=1"), reply);
  EXPECT_EQ(Post("/p.cgi", "a=1"), reply);

  const std::string login = "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n";
  ASSERT_EQ(proxy.Requests().size(), 2u);
  EXPECT_EQ(proxy.Requests()[0], "GET http://forum.example:8080/a/b.php?x=1 HTTP/1.0\r\n" + login +
                                     "Host: forum.example\r\nReferer: forum.example\r\n" +
                                     kUserAgent + "\r\n");
  EXPECT_EQ(proxy.Requests()[1],
            "POST http://forum.example:8080/p.cgi HTTP/1.0\r\n" + login +
                "Referer: forum.example\r\nHost: forum.example\r\n" + kUserAgent +
                "Content-type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1");
}

TEST_F(HttpClientTest, AProxyRefusingTheTunnelIsAnErrorOfItsOwn) {
  TestServer proxy(Reply{"HTTP/1.0 407 Proxy Authentication Required\r\n\r\nno"});
  ASSERT_TRUE(proxy.listening());
  slot().web.server = "forum.example";
  slot().web.tls = true;
  slot().web.port = 443;
  slot().web.timeout_seconds = 5;
  const std::string name = "http://127.0.0.1:" + std::to_string(proxy.port());
  slot().web.proxy = name;

  EXPECT_EQ(Post("/p.cgi", "a=1"), "");

  EXPECT_FALSE(last_.sent);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0],
            "CONNECT forum.example:443 HTTP/1.0\r\nHost: forum.example:443\r\n\r\n");
  EXPECT_TRUE(LogHasLine(log::kError, "Proxy " + name +
                                          " refused forum.example:443: 407 Proxy "
                                          "Authentication Required"));
  EXPECT_EQ(last_.outcome, Outcome::kProxyRefused);
  EXPECT_EQ(connections().connected.load(), 0);
}

TEST_F(HttpClientTest, AProxyThatIsDownOrUnusableIsNamed) {
  int closed_port = 0;
  {
    TestServer gone(Reply{""});
    closed_port = gone.port();
  }
  slot().web.server = "forum.example";
  slot().web.port = 80;
  slot().web.timeout_seconds = 2;
  const std::string name = "socks5://127.0.0.1:" + std::to_string(closed_port);
  slot().web.proxy = name;

  EXPECT_EQ(Get("/t"), "");
  EXPECT_TRUE(LogHasLine(log::kError, "Proxy " + name + " not reachable"));
  EXPECT_EQ(last_.outcome, Outcome::kProxyDown);

  slot().web.proxy = "https://127.0.0.1:1";
  EXPECT_EQ(Get("/t"), "");
  EXPECT_TRUE(LogHasLine(log::kError,
                         "Proxy: proxy scheme https:// not supported (http:// or socks5://)"));
  EXPECT_EQ(last_.outcome, Outcome::kProxyUnusable);
}

// Kept connections ---------------------------------------------------------

constexpr char kKeptAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Page: 1\r\n\r\nok";
constexpr char kKeptResult[] = "HTTP/1.1 200 OK\r\nX-Page: 1\r\n\r\nok";

std::string KeptRequestBytes(const std::string& path, int port) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nReferer: 127.0.0.1\r\n" + kUserAgent + "Accept-Encoding: gzip\r\n\r\n";
}

TEST(KeepsConnections, HttpsByDefaultPlainOnlyWhenAskedFor) {
  struct Case {
    bool tls;
    int keep_alive;
    bool kept;
  };
  const Case cases[] = {{true, -1, true}, {true, 1, true},  {true, 0, false},
                        {false, -1, false}, {false, 1, true}, {false, 0, false}};
  for (const Case& c : cases) {
    run::WebSettings web;
    web.tls = c.tls;
    web.keep_alive = c.keep_alive;
    EXPECT_EQ(KeepsConnections(web), c.kept) << c.tls << " " << c.keep_alive;
  }
}

TEST(ConnectionCount, WebConnectionsOnlyForBoxesThatKeepTheirs) {
  struct Case {
    bool tls;
    int keep_alive;
    int connections;  // as read: 0 not given
    int count;
  };
  const Case cases[] = {{true, -1, 0, 4}, {true, -1, 1, 1}, {true, -1, 8, 8},
                        {true, 0, 6, 1},  {false, -1, 0, 1}, {false, -1, 4, 1},
                        {false, 1, 0, 4}, {false, 1, 2, 2}};
  for (const Case& c : cases) {
    run::WebSettings web;
    web.tls = c.tls;
    web.keep_alive = c.keep_alive;
    web.connections = c.connections;
    EXPECT_EQ(ConnectionCount(web), c.count) << c.tls << " " << c.keep_alive << " " << c.connections;
  }
}

// A harvest's further connections run on threads of their own: each request
// is counted as connected while it lasts, its log lines are kept for the
// harvest, and the slot's digit cuts all of them at once.
TEST_F(HttpClientTest, KeptConnectionsOnTwoThreadsAreCountedHeldAndCutTogether) {
  Reply reply;
  reply.silent = true;
  TestServer server(reply);
  UseServer(server, /*timeout_seconds=*/120);
  slot().web.keep_alive = 1;
  std::string lines[2];
  std::future<Response> requests[2];
  FetchConnections kept[2] = {FetchConnections(), FetchConnections(/*own_tls_client=*/true)};
  for (int index = 0; index < 2; ++index) {
    requests[index] = std::async(std::launch::async, [&, index] {
      Requester held = requester();
      held.held_lines = &lines[index];
      return kept[index].Get(held, "/" + std::to_string(index));
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (connections().connected.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(connections().connected.load(), 2);
  EXPECT_TRUE(connections().InterruptAll());
  for (int index = 0; index < 2; ++index) {
    ASSERT_EQ(requests[index].wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(requests[index].get().outcome, Outcome::kCut);
    EXPECT_EQ(lines[index], "  14:03:59  QUORIX #" + std::to_string(kSlot) + ": GET: /" +
                                std::to_string(index) + "\r\n");
  }
  EXPECT_EQ(connections().connected.load(), 0);
  EXPECT_EQ(Log().find("GET: /"), std::string::npos) << Log();
}

TEST(KeptGetRequest, HostNamesThePortUnlessItIsTheSchemes) {
  run::WebSettings web;
  web.server = "forum.example";
  web.tls = true;
  web.port = 443;
  EXPECT_EQ(KeptGetRequest(" /t.html ", web),
            "GET /t.html HTTP/1.1\r\nHost: forum.example\r\nReferer: forum.example\r\n"
            "User-Agent: Korvendale 3.50 (https://quorix.invalid/)\r\n"
            "Accept-Encoding: gzip\r\n\r\n");
  web.tls = false;
  web.port = 8080;
  EXPECT_EQ(KeptGetRequest("/x", web),
            "GET /x HTTP/1.1\r\nHost: forum.example:8080\r\nReferer: forum.example\r\n"
            "User-Agent: Korvendale 3.50 (http://quorix.invalid/)\r\n"
            "Accept-Encoding: gzip\r\n\r\n");
}

TEST_F(HttpClientTest, KeptConnectionCarriesEveryGetOfTheHarvest) {
  TestServer server([](std::string_view) { return std::string(kKeptAnswer); }, 100);
  UseServer(server);
  slot().web.keep_alive = 1;
  {
    FetchConnections kept;
    EXPECT_EQ(Get("/a", &kept), kKeptResult);
    EXPECT_TRUE(kept.open());
    EXPECT_EQ(Get("/b", &kept), kKeptResult);
    EXPECT_EQ(run().open_handles.load(), 1);  // held while the connection is kept
    EXPECT_EQ(connections().connected.load(), 0);
    EXPECT_FALSE(connections().InterruptAll());  // attached only during a request
  }
  EXPECT_EQ(run().open_handles.load(), 0);
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], KeptRequestBytes("/a", server.port()) + KeptRequestBytes("/b", server.port()));
  EXPECT_EQ(run().total_bytes.load(),
            static_cast<long long>(requests[0].size() + 2 * std::string(kKeptAnswer).size()));
  EXPECT_TRUE(LogHasLine(log::kProgress, "GET: /a"));
  EXPECT_TRUE(LogHasLine(log::kProgress, "GET: /b"));
  // Without the harvest's connections the same box speaks HTTP/1.0.
  TestServer plain(Reply{"HTTP/1.0 200 OK\r\n\r\n"});
  UseServer(plain);
  Get("/c");
  ASSERT_EQ(plain.Requests().size(), 1u);
  EXPECT_EQ(plain.Requests()[0].substr(0, 19), "GET /c HTTP/1.0\r\nHo");
}

TEST_F(HttpClientTest, ConnectionTheServerClosedIsReplacedAndTheGetSentAgain) {
  // One request per connection, as a server with a request limit of one.
  TestServer server([](std::string_view) { return std::string(kKeptAnswer); }, 1);
  UseServer(server);
  slot().web.keep_alive = 1;
  FetchConnections connections;
  for (const char* path : {"/1", "/2", "/3"}) {
    EXPECT_EQ(Get(path, &connections), kKeptResult) << path;
  }
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2], KeptRequestBytes("/3", server.port()));
  EXPECT_EQ(Log().find("? "), std::string::npos) << Log();
  EXPECT_EQ(Log().find("GET: /2\r\n"), Log().rfind("GET: /2\r\n"));  // logged once
}

TEST_F(HttpClientTest, BadKeptAnswersAreNotTakenAndSaySo) {
  struct Case {
    std::string answer;
    std::string reason;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "chunk size not hex"},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nnope",
       "gzip body corrupt"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "answer cut short"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokay", "more bytes than its length"},
      {"", "closed without answering"},
  };
  for (const Case& c : cases) {
    // The server closes after its answer: a length that promised more is
    // seen at once, not after a wait.
    TestServer server([&c](std::string_view) { return c.answer; }, 1);
    UseServer(server);
    slot().web.keep_alive = 1;
    FetchConnections connections;
    EXPECT_EQ(Get("/p.html", &connections), "") << c.reason;
    EXPECT_FALSE(connections.open()) << c.reason;
    EXPECT_TRUE(LogHasLine(log::kProblem,
                           "Answer of 127.0.0.1 to /p.html not taken (" + c.reason + ")"))
        << Log();
    EXPECT_EQ(run().open_handles.load(), 0);
  }
}

TEST_F(HttpClientTest, KeptAnswerCutAfterItsHeadersOnAReusedConnectionIsNotRetried) {
  int answered = 0;
  TestServer server(
      [&answered](std::string_view) {
        return ++answered == 1 ? std::string(kKeptAnswer)
                               : std::string("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
      },
      2);
  UseServer(server);
  slot().web.keep_alive = 1;
  FetchConnections connections;
  EXPECT_EQ(Get("/1", &connections), kKeptResult);
  EXPECT_EQ(Get("/2", &connections), "");
  EXPECT_TRUE(LogHasLine(log::kProblem, "Answer of 127.0.0.1 to /2 not taken (answer cut short)"));
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace quorix::http
