// korvo-diag serve's page server, over real loopback connections: what it serves, what it
// refuses, and the one WebSocket that carries the page's texts.
#include "serve/page_server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "channel/page_channel.h"
#include "stored_zip_builder.h"

namespace korvo_diag {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr char kCode[] = "0123456789abcdef0123456789abcdef";
constexpr char kSession[] = "fedcba9876543210fedcba9876543210";
constexpr char kLabel[] = "00112233445566778899aabbccddeeff";
constexpr auto kWait = std::chrono::seconds(10);

struct Reply {
  int status = 0;
  std::string type;
  std::string body;
  std::string location;
  std::string set_cookie;
  std::string cache_control;
};

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::optional<PageFiles> files =
        PageFiles::FromArchive(testing::BuildStoredZip({{"index.html", "<!DOCTYPE html>"},
                                                        {"app.js", "'use strict';"},
                                                        {"style.css", "body{}"},
                                                        {"logo.svg", "<svg/>"},
                                                        {"view.json", "{}"}}),
                               &error);
    ASSERT_TRUE(files) << error;
    server_ = std::make_unique<PageServer>(std::move(*files), PageSecrets{kCode, kSession, kLabel},
                                           [this](std::string text, uint64_t page) {
                                             std::lock_guard<std::mutex> lock(mutex_);
                                             if (texts_.size() == 3)
                                               delivered_at_arrival_ = delivered_;
                                             texts_.push_back(std::move(text));
                                             pages_.push_back(page);
                                             arrived_.notify_all();
                                           });
    ASSERT_TRUE(server_->Start(0, &error)) << error;
    port_ = std::to_string(server_->port());
    host_ = std::string(kLabel) + ".localhost:" + port_;
    origin_ = "http://" + host_;
    cookie_ = std::string("korvo_diag=") + kSession;
  }

  // With the session cookie unless `cookie` says otherwise ("-" for none).
  Reply Get(const std::string& target, const std::string& host, const std::string& origin = "",
            http::verb verb = http::verb::get, const std::string& cookie = "",
            const net::ip::address& address = net::ip::address_v4::loopback()) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect({address, server_->port()});
    http::request<http::string_body> request(verb, target, 11);
    request.set(http::field::host, host);
    if (!origin.empty()) request.set(http::field::origin, origin);
    if (cookie != "-") request.set(http::field::cookie, cookie.empty() ? cookie_ : cookie);
    request.prepare_payload();
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return {static_cast<int>(response.result_int()),
            std::string(response[http::field::content_type]),
            response.body(),
            std::string(response[http::field::location]),
            std::string(response[http::field::set_cookie]),
            std::string(response[http::field::cache_control])};
  }

  using Socket = websocket::stream<tcp::socket>;
  // A page connection; null when the handshake was refused.
  std::unique_ptr<Socket> Connect(const std::string& target, const std::string& origin,
                                  const std::string& cookie = "") {
    auto ws = std::make_unique<Socket>(io_);
    ws->next_layer().connect({net::ip::address_v4::loopback(), server_->port()});
    const std::string sent = cookie.empty() ? cookie_ : cookie;
    ws->set_option(
        websocket::stream_base::decorator([origin, sent](websocket::request_type& request) {
          if (!origin.empty()) request.set(http::field::origin, origin);
          if (sent != "-") request.set(http::field::cookie, sent);
        }));
    beast::error_code error;
    ws->handshake(host_, target, error);
    return error ? nullptr : std::move(ws);
  }

  std::vector<std::string> WaitForTexts(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, kWait, [&] { return texts_.size() >= count; });
    return texts_;
  }

  static std::string Read(Socket* ws, beast::error_code* error) {
    beast::flat_buffer buffer;
    ws->read(buffer, *error);
    return beast::buffers_to_string(buffer.data());
  }

  const std::string launch_ = std::string("/") + kCode + "/";
  const std::string page_ = "/";
  net::io_context io_;
  std::unique_ptr<PageServer> server_;
  std::string port_;
  std::string host_;
  std::string origin_;
  std::string cookie_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> texts_;     // guarded by mutex_
  std::vector<uint64_t> pages_;        // guarded by mutex_
  bool delivered_ = false;             // guarded by mutex_
  bool delivered_at_arrival_ = false;  // of the fourth text; guarded by mutex_
};

// The page and a viewed export are asked for on every load; the code the page names may be
// kept, since this launch's name is an origin of its own whose files never change.
TEST_F(PageServerTest, ServesEachArchiveFileWithItsTypeToTheSession) {
  constexpr char kFresh[] = "no-store";
  constexpr char kKept[] = "private, max-age=86400";
  const struct {
    std::string target;
    const char* type;
    const char* body;
    const char* cache_control;
  } kCases[] = {{page_, "text/html; charset=utf-8", "<!DOCTYPE html>", kFresh},
                {page_ + "?lang=de", "text/html; charset=utf-8", "<!DOCTYPE html>", kFresh},
                {page_ + "index.html", "text/html; charset=utf-8", "<!DOCTYPE html>", kFresh},
                {page_ + "app.js", "text/javascript; charset=utf-8", "'use strict';", kKept},
                {page_ + "style.css", "text/css; charset=utf-8", "body{}", kKept},
                {page_ + "logo.svg", "image/svg+xml", "<svg/>", kKept},
                {page_ + "view.json", "application/json", "{}", kFresh}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    const Reply reply = Get(c.target, host_);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.type, c.type);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.cache_control, c.cache_control);
  }
  EXPECT_EQ(server_->Url(), origin_ + launch_);
}

TEST_F(PageServerTest, TheLaunchCodeBuysTheCookieOnceAndTheCookieKeepsWorking) {
  const Reply first = Get(launch_, host_, "", http::verb::get, "-");
  EXPECT_EQ(first.status, 303);
  EXPECT_EQ(first.location, "/");
  EXPECT_EQ(first.set_cookie, cookie_ + "; Path=/; HttpOnly; SameSite=Strict");

  const Reply again = Get(launch_, host_, "", http::verb::get, "-");
  EXPECT_EQ(again.status, 403);
  EXPECT_TRUE(again.set_cookie.empty());
  // A second tab or a reload of the launch address in the same browser is sent on.
  const Reply with_cookie = Get(launch_ + "?x=1", host_);
  EXPECT_EQ(with_cookie.status, 303);
  EXPECT_TRUE(with_cookie.set_cookie.empty());
  EXPECT_EQ(Get("/", host_, "", http::verb::get, "other=1; " + cookie_).status, 200);
}

TEST_F(PageServerTest, AWrongCodeDoesNotUseUpTheRightOne) {
  EXPECT_EQ(Get("/0123456789abcdef0123456789abcdeX/", host_, "", http::verb::get, "-").status, 403);
  EXPECT_EQ(Get(launch_, host_, "http://attacker.example", http::verb::get, "-").status, 403);
  EXPECT_EQ(Get(launch_, host_, "", http::verb::get, "-").status, 303);
}

TEST_F(PageServerTest, RefusesRequestsWithoutTheSessionFromOtherSitesOrOutsideTheArchive) {
  const std::string other_port =
      std::string(kLabel) + ".localhost:" + std::to_string(server_->port() + 1);
  const struct {
    const char* what;
    std::string target;
    std::string host;
    std::string origin;
    http::verb verb;
    std::string cookie;
    int status;
  } kCases[] = {
      {"no cookie", "/", host_, "", http::verb::get, "-", 403},
      {"no cookie, a file", "/app.js", host_, "", http::verb::get, "-", 403},
      {"wrong cookie", "/", host_, "", http::verb::get, cookie_ + "0", 403},
      {"the session under another name", "/", host_, "", http::verb::get,
       "korvo_diag_" + port_ + "=" + kSession, 403},
      {"code without its slash", std::string("/") + kCode, host_, "", http::verb::get, "-", 403},
      {"code prefix", "/0123/", host_, "", http::verb::get, "-", 403},
      {"foreign Host (DNS rebinding)", page_, "attacker.example:80", "", http::verb::get, "", 403},
      {"Host of another port", page_, other_port, "", http::verb::get, "", 403},
      // The cookie never reaches these names; a script that has it anyway is refused there too.
      {"the bare address", page_, "127.0.0.1:" + port_, "", http::verb::get, "", 403},
      {"localhost", page_, "localhost:" + port_, "", http::verb::get, "", 403},
      {"another label", page_, "0" + host_, "", http::verb::get, "", 403},
      {"the label under another name", page_, std::string(kLabel) + ".example:" + port_, "",
       http::verb::get, "", 403},
      {"the launch code at the bare address", launch_, "127.0.0.1:" + port_, "", http::verb::get,
       "-", 403},
      {"Origin of the bare address", page_, host_, "http://127.0.0.1:" + port_, http::verb::get, "",
       403},
      {"foreign Origin", page_, host_, "http://attacker.example", http::verb::get, "", 403},
      {"null Origin", page_, host_, "null", http::verb::get, "", 403},
      {"outside the archive", page_ + "missing.js", host_, "", http::verb::get, "", 404},
      {"parent folder", page_ + "../app.js", host_, "", http::verb::get, "", 404},
      {"encoded parent folder", page_ + "%2e%2e/etc/passwd", host_, "", http::verb::get, "", 404},
      {"the socket without upgrading", page_ + "ws", host_, "", http::verb::get, "", 404},
      {"POST", page_, host_, "", http::verb::post, "", 405},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Reply reply = Get(c.target, c.host, c.origin, c.verb, c.cookie);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.type, "text/plain; charset=utf-8");
  }
}

TEST_F(PageServerTest, CarriesTextsBothWaysOverThePageSocket) {
  std::unique_ptr<Socket> ws = Connect(page_ + "ws", origin_);
  ASSERT_NE(ws, nullptr);
  ws->write(net::buffer(std::string(R"({"functionName":"GetBasicInfo"})")));
  EXPECT_EQ(WaitForTexts(1), std::vector<std::string>{R"({"functionName":"GetBasicInfo"})"});

  server_->Send(R"({"data":{"code":0}})");
  beast::error_code error;
  EXPECT_EQ(Read(ws.get(), &error), R"({"data":{"code":0}})");
  EXPECT_FALSE(error) << error.message();
}

TEST_F(PageServerTest, RefusesPageSocketsWithoutTheSessionOrFromOtherSites) {
  EXPECT_EQ(Connect("/ws", origin_, "-"), nullptr);
  EXPECT_EQ(Connect(launch_ + "ws", origin_, "-"), nullptr);
  EXPECT_EQ(Connect(page_ + "ws", "http://attacker.example"), nullptr);
  EXPECT_EQ(Connect(page_ + "ws", "http://localhost:" + port_), nullptr);
  EXPECT_EQ(Connect(page_ + "ws", ""), nullptr);
  EXPECT_EQ(Connect(page_ + "app.js", origin_), nullptr);
}

TEST_F(PageServerTest, ALaterPageTakesOverAndTheFirstIsToldWhy) {
  std::unique_ptr<Socket> first = Connect(page_ + "ws", origin_);
  ASSERT_NE(first, nullptr);
  // The server has attached the first page once a text of it arrived.
  first->write(net::buffer(std::string("first")));
  WaitForTexts(1);
  std::unique_ptr<Socket> second = Connect(page_ + "ws", origin_);
  ASSERT_NE(second, nullptr);

  beast::error_code error;
  Read(first.get(), &error);
  EXPECT_EQ(error, websocket::error::closed);
  EXPECT_EQ(first->reason().code, 4001);
  EXPECT_EQ(std::string(first->reason().reason.c_str()),
            "The diagnostics page was opened in another window.");

  second->write(net::buffer(std::string("second")));
  EXPECT_EQ(WaitForTexts(2), (std::vector<std::string>{"first", "second"}));
  server_->Send("to the second");
  EXPECT_EQ(Read(second.get(), &error), "to the second");
  // What the first page sent and the owner has not handled yet counts no more.
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_FALSE(server_->IsCurrentPage(pages_[0]));
  EXPECT_TRUE(server_->IsCurrentPage(pages_[1]));
}

TEST_F(PageServerTest, StopsReadingThePageWhileTooMuchWaitsForTheOwner) {
  std::unique_ptr<Socket> ws = Connect(page_ + "ws", origin_);
  ASSERT_NE(ws, nullptr);
  const std::string big(PageServer::kMaxWaitingBytes / 2, 'x');
  for (int i = 0; i < 3; ++i) ws->write(net::buffer(big));
  ws->write(net::buffer(std::string("after")));
  ASSERT_EQ(WaitForTexts(3).size(), 3u);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delivered_ = true;
  }
  server_->Delivered(3 * big.size());
  const std::vector<std::string> texts = WaitForTexts(4);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[3], "after");
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_TRUE(delivered_at_arrival_) << "read on while the owner was behind";
}

TEST_F(PageServerTest, IdleStrangersAreCappedOldestFirstAndTheSessionIsStillServed) {
  std::vector<tcp::socket> idle;
  for (size_t i = 0; i < 3 * PageServer::kMaxUnprovenConnections; ++i) {
    idle.emplace_back(io_);
    idle.back().connect({net::ip::address_v4::loopback(), server_->port()});
  }
  EXPECT_EQ(Get("/", host_).status, 200);
  // The oldest were dropped to make room: reading them ends at once.
  beast::error_code error;
  char byte;
  idle.front().read_some(net::buffer(&byte, 1), error);
  EXPECT_TRUE(error == net::error::eof || error == net::error::connection_reset) << error.message();
}

TEST_F(PageServerTest, ATextOverTheCapIsAnsweredAndTheSocketStaysOpen) {
  std::unique_ptr<Socket> ws = Connect(page_ + "ws", origin_);
  ASSERT_NE(ws, nullptr);
  const std::string tail(PageChannel::kMaxPageTextBytes, 'x');
  ws->write(net::buffer(R"({"params":{"v":")" + tail + R"("}})"));  // names no call
  ws->write(
      net::buffer(R"({"functionName":"Set","jsCallId":"c\"1","params":{"v":")" + tail + R"("}})"));
  ws->write(net::buffer(std::string("after")));
  beast::error_code error;
  EXPECT_EQ(Read(ws.get(), &error),
            R"({"data":{"code":106032,"jsCallId":"c\"1","success":false}})");
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(WaitForTexts(1), std::vector<std::string>{"after"});
  // A text right at the cap is still carried.
  const std::string at_cap(PageChannel::kMaxPageTextBytes, 'y');
  ws->write(net::buffer(at_cap));
  EXPECT_EQ(WaitForTexts(2).back().size(), at_cap.size());
}

TEST_F(PageServerTest, AlsoListensOnIpv6LoopbackAtTheSamePort) {
  net::io_context io;
  tcp::acceptor probe(io);
  beast::error_code error;
  probe.open(tcp::v6(), error);
  if (!error) probe.bind({net::ip::address_v6::loopback(), 0}, error);
  if (error) GTEST_SKIP() << "no IPv6 loopback here: " << error.message();
  EXPECT_EQ(Get(page_, host_, "", http::verb::get, "", net::ip::address_v6::loopback()).status,
            200);
  // Whoever holds [::1] at a port would receive what the browser sends to the name there.
  probe.listen();
  const uint16_t taken = probe.local_endpoint().port();
  std::string why;
  PageServer other(
      PageFiles::FromArchive(testing::BuildStoredZip({{"index.html", "x"}}), &why).value(),
      PageSecrets{kCode, kSession, kLabel}, [](std::string, uint64_t) {});
  EXPECT_FALSE(other.Start(taken, &why));
  EXPECT_NE(why.find("[::1]:" + std::to_string(taken)), std::string::npos) << why;
}

TEST(PageTokenTest, NoSecretsNoServer) {
  std::string error;
  std::optional<PageFiles> files =
      PageFiles::FromArchive(testing::BuildStoredZip({{"index.html", "x"}}), &error);
  ASSERT_TRUE(files) << error;
  for (const PageSecrets& secrets :
       {PageSecrets{}, PageSecrets{kCode, "", kLabel}, PageSecrets{"", kSession, kLabel},
        PageSecrets{kCode, kSession, ""}}) {
    PageServer server(*files, secrets, [](std::string, uint64_t) {});
    EXPECT_FALSE(server.Start(0, &error));
    EXPECT_NE(error.find("secrets"), std::string::npos) << error;
  }
}

TEST(PageTokenTest, TokensAreLongRandomAndHex) {
  const std::string a = NewPageToken();
  const std::string b = NewPageToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(NewPageToken(16).size(), 32u);
}

}  // namespace
}  // namespace korvo_diag
