#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorix::http {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

Proxy WithUser(const std::string& user, const std::string& password) {
  Proxy proxy;
  proxy.kind = ProxyKind::kHttp;
  proxy.host = "proxy";
  proxy.port = 3128;
  proxy.user = user;
  proxy.password = password;
  return proxy;
}

TEST(ParseProxy, AcceptedForms) {
  struct Case {
    const char* url;
    ProxyKind kind;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* name;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", ProxyKind::kHttp, "proxy.example", 3128, "", "",
       "http://proxy.example:3128"},
      {"HTTP://proxy.example:3128/", ProxyKind::kHttp, "proxy.example", 3128, "", "",
       "http://proxy.example:3128"},
      {"proxy.example:8080", ProxyKind::kHttp, "proxy.example", 8080, "", "",
       "http://proxy.example:8080"},
      {"proxy.example", ProxyKind::kHttp, "proxy.example", 1080, "", "", "http://proxy.example:1080"},
      {"socks5://127.0.0.1:9050", ProxyKind::kSocks5, "127.0.0.1", 9050, "", "",
       "socks5://127.0.0.1:9050"},
      {"socks5h://tor:9050", ProxyKind::kSocks5, "tor", 9050, "", "", "socks5://tor:9050"},
      {"http://me:p%40ss%3A@proxy:3128", ProxyKind::kHttp, "proxy", 3128, "me", "p@ss:",
       "http://proxy:3128"},
      {"http://me@proxy:3128", ProxyKind::kHttp, "proxy", 3128, "me", "", "http://proxy:3128"},
      {"http://[::1]:3128", ProxyKind::kHttp, "::1", 3128, "", "", "http://[::1]:3128"},
      {"  http://proxy:1  ", ProxyKind::kHttp, "proxy", 1, "", "", "http://proxy:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Proxy proxy;
    std::string problem;
    ASSERT_TRUE(ParseProxy(c.url, &proxy, &problem)) << problem;
    EXPECT_EQ(proxy.kind, c.kind);
    EXPECT_EQ(proxy.host, c.host);
    EXPECT_EQ(proxy.port, c.port);
    EXPECT_EQ(proxy.user, c.user);
    EXPECT_EQ(proxy.password, c.password);
    EXPECT_EQ(proxy.Name(), c.name);
  }
}

TEST(ParseProxy, RefusedForms) {
  const struct {
    const char* url;
    const char* problem;
  } cases[] = {
      {"https://proxy:3128", "proxy scheme https:// not supported (http:// or socks5://)"},
      {"socks4://proxy:1080", "proxy scheme socks4:// not supported (http:// or socks5://)"},
      {"http://proxy:0", "proxy port not in 1..65535 in http://proxy:0"},
      {"http://proxy:65536", "proxy port not in 1..65535 in http://proxy:65536"},
      {"http://proxy:80x", "proxy port not in 1..65535 in http://proxy:80x"},
      {"http://proxy:", "proxy port not in 1..65535 in http://proxy:"},
      {"http://:3128", "no proxy host in http://:3128"},
      {"http://[::1", "proxy address without its closing \"]\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Proxy proxy;
    std::string problem;
    EXPECT_FALSE(ParseProxy(c.url, &proxy, &problem));
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(NoProxyMatches, NamesAndDomains) {
  const struct {
    const char* list;
    const char* host;
    bool matches;
  } cases[] = {
      {"", "forum.example", false},
      {"*", "forum.example", true},
      {"forum.example", "forum.example", true},
      {"FORUM.example", "forum.EXAMPLE", true},
      {"example", "forum.example", true},
      {".example", "forum.example", true},
      {"example", "forumexample", false},
      {"localhost, 127.0.0.1", "127.0.0.1", true},
      {"localhost,127.0.0.1", "localhost", true},
      {"a.example,,b.example", "b.example", true},
      {"a.example", "b.example", false},
      {"forum.example.org", "example.org", false},
      {"*.example", "forum.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(NoProxyMatches(c.list, c.host), c.matches);
  }
}

TEST(ChooseProxy, BoxKeyThenEnvironmentAsCurlReadsIt) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    const char* box_proxy;
    bool tls;
    Env env;
    const char* chosen;  // empty: no proxy
  } cases[] = {
      {"nothing set", "", false, {}, ""},
      {"the box key", "socks5://box:1", false, {{"http_proxy", "http://env:2"}}, "socks5://box:1"},
      {"the box key ignores no_proxy", "http://box:1", false, {{"no_proxy", "*"}}, "http://box:1"},
      {"http_proxy for a plain box", "", false, {{"http_proxy", "env:2"}}, "http://env:2"},
      {"HTTP_PROXY is not read", "", false, {{"HTTP_PROXY", "env:2"}}, ""},
      {"http_proxy not for https", "", true, {{"http_proxy", "env:2"}}, ""},
      {"https_proxy for https", "", true, {{"https_proxy", "env:3"}}, "http://env:3"},
      {"HTTPS_PROXY for https", "", true, {{"HTTPS_PROXY", "env:3"}}, "http://env:3"},
      {"lower case first", "", true, {{"https_proxy", "a:1"}, {"HTTPS_PROXY", "b:1"}}, "http://a:1"},
      {"all_proxy", "", false, {{"all_proxy", "socks5h://s:4"}}, "socks5://s:4"},
      {"ALL_PROXY", "", true, {{"ALL_PROXY", "s:4"}}, "http://s:4"},
      {"scheme's own before all_proxy", "", false, {{"all_proxy", "a:1"}, {"http_proxy", "h:1"}},
       "http://h:1"},
      {"no_proxy exempts", "", false, {{"http_proxy", "h:1"}, {"no_proxy", "example"}}, ""},
      {"NO_PROXY exempts", "", false, {{"http_proxy", "h:1"}, {"NO_PROXY", "forum.example"}}, ""},
      {"no_proxy for others", "", false, {{"http_proxy", "h:1"}, {"no_proxy", "other"}},
       "http://h:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run::WebSettings web;
    web.server = "forum.example";
    web.tls = c.tls;
    web.proxy = c.box_proxy;
    const Env env = c.env;
    std::string problem = "stale";
    const Proxy proxy = ChooseProxy(
        web,
        [&env](std::string_view name) {
          const auto found = env.find(std::string(name));
          return found == env.end() ? std::string() : found->second;
        },
        &problem);
    EXPECT_EQ(problem, "");
    if (std::string(c.chosen).empty()) {
      EXPECT_EQ(proxy.kind, ProxyKind::kNone);
    } else {
      EXPECT_EQ(proxy.Name(), c.chosen);
    }
  }
}

TEST(ChooseProxy, BoxLoginWinsAndBadSettingIsAProblem) {
  run::WebSettings web;
  web.server = "forum.example";
  web.proxy = "http://u:p@proxy:3128";
  web.proxy_user = "box user";
  web.proxy_password = "box pass";
  std::string problem;
  const auto no_environment = [](std::string_view) { return std::string(); };
  Proxy proxy = ChooseProxy(web, no_environment, &problem);
  EXPECT_EQ(proxy.user, "box user");
  EXPECT_EQ(proxy.password, "box pass");

  web.proxy = "ftp://proxy:21";
  proxy = ChooseProxy(web, no_environment, &problem);
  EXPECT_EQ(proxy.kind, ProxyKind::kNone);
  EXPECT_EQ(problem, "proxy scheme ftp:// not supported (http:// or socks5://)");
}

TEST(HttpProxyRequests, ExactBytes) {
  EXPECT_EQ(HttpConnectRequest(WithUser("", ""), "forum.example", 443),
            "CONNECT forum.example:443 HTTP/1.0\r\nHost: forum.example:443\r\n\r\n");
  // "Aladdin:open sesame" is the classic Basic example.
  EXPECT_EQ(HttpConnectRequest(WithUser("Aladdin", "open sesame"), "localhost", 8443),
            "CONNECT localhost:8443 HTTP/1.0\r\nHost: localhost:8443\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  EXPECT_EQ(HttpConnectRequest(WithUser("", ""), "::1", 443),
            "CONNECT [::1]:443 HTTP/1.0\r\nHost: [::1]:443\r\n\r\n");
  // Base64 padding of each remainder length.
  EXPECT_EQ(ProxyAuthorizationLine(WithUser("a", "")), "Proxy-Authorization: Basic YTo=\r\n");
  EXPECT_EQ(ProxyAuthorizationLine(WithUser("ab", "")), "Proxy-Authorization: Basic YWI6\r\n");
  EXPECT_EQ(ProxyAuthorizationLine(WithUser("ab", "c")), "Proxy-Authorization: Basic YWI6Yw==\r\n");
  EXPECT_EQ(ProxyAuthorizationLine(WithUser("\xff", "")), "Proxy-Authorization: Basic /zo=\r\n");
  EXPECT_EQ(ProxyAuthorizationLine(WithUser("", "secret")), "");

  EXPECT_EQ(AbsoluteTarget("forum.example", 80, "/a/b.cgi?x=1"),
            "http://forum.example/a/b.cgi?x=1");
  EXPECT_EQ(AbsoluteTarget("forum.example", 8080, "/a"), "http://forum.example:8080/a");
  EXPECT_EQ(AbsoluteTarget("forum.example", 80, "a"), "http://forum.example/a");
}

TEST(Socks5Requests, ExactBytes) {
  EXPECT_EQ(Socks5Greeting(WithUser("", "")), Bytes({5, 1, 0}));
  EXPECT_EQ(Socks5Greeting(WithUser("u", "")), Bytes({5, 2, 0, 2}));
  EXPECT_EQ(Socks5Login(WithUser("ab", "xyz")), Bytes({1, 2, 'a', 'b', 3, 'x', 'y', 'z'}));
  EXPECT_EQ(Socks5Login(WithUser("a", "")), Bytes({1, 1, 'a', 0}));
  EXPECT_EQ(Socks5ConnectRequest("forum.ex", 443),
            Bytes({5, 1, 0, 3, 8, 'f', 'o', 'r', 'u', 'm', '.', 'e', 'x', 1, 187}));
  EXPECT_EQ(Socks5ConnectRequest("127.0.0.1", 8080), Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1f, 0x90}));
  // Not an address: sent as a name.
  EXPECT_EQ(Socks5ConnectRequest("1.2.3.256", 80),
            Bytes({5, 1, 0, 3, 9, '1', '.', '2', '.', '3', '.', '2', '5', '6', 0, 80}));
  EXPECT_EQ(Socks5ConnectRequest("1.2.3", 65535), Bytes({5, 1, 0, 3, 5, '1', '.', '2', '.', '3', 255, 255}));
}

TEST(ProxyRefusedRequest, OnlyTheProxysLoginDemand) {
  std::string reason;
  EXPECT_TRUE(ProxyRefusedRequest("HTTP/1.0 407 Proxy Authentication Required\r\n\r\nx", &reason));
  EXPECT_EQ(reason, "407 Proxy Authentication Required");
  EXPECT_TRUE(ProxyRefusedRequest("HTTP/1.1 407 \r\n", &reason));
  EXPECT_EQ(reason, "407 ");
  for (const char* answer : {"HTTP/1.0 200 OK\r\n\r\n407 ", "HTTP/1.0 401 Unauthorized\r\n",
                             "HTTP/1.0 4070 x\r\n", "<html>407 </html>", ""}) {
    SCOPED_TRACE(answer);
    EXPECT_FALSE(ProxyRefusedRequest(answer, &reason));
  }
}

TEST(Socks5Requests, ReplyTexts) {
  EXPECT_EQ(Socks5ReplyText(2), "SOCKS5 error 2: connection not allowed by the rules");
  EXPECT_EQ(Socks5ReplyText(5), "SOCKS5 error 5: connection refused");
  EXPECT_EQ(Socks5ReplyText(9), "SOCKS5 error 9");
}

}  // namespace
}  // namespace quorix::http
