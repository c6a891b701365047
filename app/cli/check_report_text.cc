/*
 * Turns a check step's reason code and figures into a sentence and advice. WordsOf looks the code
 * up in the kWords table and fills each text with Fill, which drops a bracketed part whose figures
 * are missing and hands the rest to FillPlain. FillPlain walks the placeholders with
 * ForEachPlaceholder and renders each figure as a count, a list led by its noun, or a single value
 * through FigureText. DurationText and CountText are also used by the report itself, and
 * FiguresUsed lists the names a code's texts refer to without filling them.
 */
#include "cli/check_report_text.h"

#include <curl/curl.h>

#include <cmath>
#include <cstdio>

#include "module_host/result_code_text.h"

namespace korvo_diag {
namespace {

// A placeholder is {figure} or {figure#noun} / {figure#noun|nouns}: a number as a count ("3
// hops"), a comma-separated list after its noun ("name servers 198.18.0.53, 198.18.0.54"). Figures
// named "ms" or ending in "_ms" read as durations, "curl_code" as libcurl's words for it and "code"
// as the module's words for a result code. Text in [brackets] is left out when a figure in it
// is missing or empty: a rule sends some figures only where it knows them.
struct CodeWords {
  // The reason code as the module sends it, matched exactly; an empty advice prints nothing under
  // the row or the verdict.
  std::string_view code;
  std::string_view sentence;
  std::string_view advice;
};

// One entry per reason code; Find scans in order, so a duplicated code would only ever use its
// first entry. A figure that no placeholder of a known code names is never shown for that code.
constexpr CodeWords kWords[] = {
    // adapters
    {"adapters.direct", "{adapters#adapter} up ({names}); no proxy: connections go direct.", ""},
    {"adapters.proxy", "{adapters#adapter} up ({names}); connections go through the proxy {proxy}.",
     ""},
    {"adapters.loopback_only", "Only the loopback adapter is up.",
     "Connect this computer to a network (cable or Wi-Fi), then check again."},
    {"adapters.none", "No network adapter is up.",
     "Connect this computer to a network, or ask its admin why no adapter has an address."},
    // names
    {"names.ok", "{host} resolves to {addresses} in {ms} ({server}).", ""},
    {"names.hosts_file", "{host} resolves to {addresses} from /etc/hosts.", ""},
    {"names.address", "{host} is an address: there is no name to look up.",
     "Nothing to do; check the service by its name to include the name lookup."},
    {"names.slow", "{host} resolves, but slowly: {ms} ({server}).",
     "Ask the network's admin why the name server {server} takes {ms} to answer."},
    {"names.proxy_resolves",
     "{host} does not resolve on this computer[ ({servers#name server})], but the visit "
     "through the proxy works.",
     "Meetings work through the proxy; if direct connections should work too, ask the "
     "network's admin why this computer's name servers do not resolve {host}."},
    {"names.no_answer", "{host} did not resolve: the {servers#name server} did not answer.",
     "Ask the network's admin to check its DNS ({servers})."},
    {"names.not_found",
     "{host} did not resolve: the {servers#name server} answered that it does not exist[ "
     "({answer})].",
     "Check the address for typing errors; if it is right, ask the network's admin why {host} "
     "is not known to the {servers#name server}."},
    {"names.refused",
     "{host} did not resolve: the {servers#name server} refused to answer[ ({answer})].",
     "Ask the network's admin to let this computer use the {servers#name server}, or for name "
     "servers it may use."},
    {"names.no_servers", "{host} cannot be resolved: no name server is configured.",
     "Ask the network's admin for name servers (by DHCP or in /etc/resolv.conf)."},
    // http
    {"http.ok",
     "HTTP {status} in {total_ms} (name {dns_ms}, connect {connect_ms}, TLS {tls_ms}, first "
     "byte {first_byte_ms}).",
     ""},
    {"http.ok_proxy",
     "HTTP {status} in {total_ms} through the proxy {proxy}, reached in {proxy_ms}.", ""},
    {"http.slow_dns", "HTTP {status}, but the name lookup took {took_ms} (in all {total_ms}).",
     "Ask the network's admin why looking up {host} takes {took_ms}."},
    {"http.slow_connect",
     "HTTP {status}, but connecting[ through the proxy {proxy}] took {took_ms} (in all "
     "{total_ms}).",
     "Ask the network's admin to look at the way to {host} port {port}[ through the proxy "
     "{proxy}]: connecting takes {took_ms}."},
    {"http.slow_tls", "HTTP {status}, but the TLS handshake with {host} took {took_ms}.",
     "Ask the network's admin whether something inspects TLS to {host} port {port}: the "
     "handshake takes {took_ms}."},
    {"http.slow_first_byte", "HTTP {status}, but the first byte took {took_ms}.",
     "Tell the service's support that {host} takes {took_ms} to answer."},
    {"http.status", "{host} answered HTTP {status}.",
     "Tell the service's support that {host} answers HTTP {status}."},
    {"http.refused", "{host} refused the connection to port {port}.",
     "Ask the network's admin to allow TCP to {host} port {port}; if it is allowed, tell the "
     "service's support."},
    {"http.unreachable", "{host} port {port} cannot be reached: {curl_code}.",
     "Ask the network's admin to allow TCP to {host} port {port}."},
    {"http.timeout", "{host} port {port} did not answer within {took_ms}.",
     "Ask the network's admin whether a firewall drops TCP to {host} port {port}."},
    {"http.failed", "The visit to {host} port {port} failed[ at {phase}][: {curl_code}].",
     "Give the network's admin or the service's support this row: it names what failed "
     "visiting {host} port {port}."},
    {"http.proxy_refused",
     "The proxy {proxy} refused the tunnel to {host} port {port} (HTTP {proxy_status}).",
     "Ask the proxy's admin to check its allow list for {host} port {port}."},
    {"http.proxy_unreachable",
     "The proxy {proxy} cannot be reached[: {curl_code}][ (no answer within {took_ms})].",
     "Ask the network's admin whether the proxy {proxy} is the right one and running."},
    // cert
    {"cert.ok", "The certificate of {host} is trusted[ and valid for {days#day}].", ""},
    {"cert.plain_http", "{host} is visited over plain HTTP: there is no certificate to check.",
     "Check the service by its https:// address."},
    {"cert.expires_soon", "The certificate of {host} expires in {days#day}.",
     "Tell the service's support that the certificate of {host} expires in {days#day}."},
    {"cert.expired", "The certificate of {host} expired[ {days#day} ago].",
     "Check this computer's date and time; if they are right, tell the service's support that "
     "the certificate of {host} has expired."},
    {"cert.other_host", "The certificate presented for {host} is for another name[ ({names})].",
     "Ask the network's admin whether a proxy or filter answers HTTPS for {host}."},
    {"cert.untrusted", "The certificate of {host} is not trusted[: {verify_error}].",
     "If the network inspects HTTPS, ask its admin for its CA certificate to install; "
     "otherwise tell the service's support."},
    {"cert.none", "{host} presented no certificate that could be read[: {curl_code}].",
     "Ask the network's admin whether something blocks or intercepts TLS to {host}."},
    // media
    {"media.udp",
     "Media passes over UDP to {server}: {rtt_ms} round trip, {jitter_ms} jitter, {loss}% "
     "lost; a voice call would be {band} (MOS {mos}).",
     ""},
    {"media.relay_udp",
     "Media passes over UDP through the relay {server}: {rtt_ms} round trip, {jitter_ms} "
     "jitter, {loss}% lost; a voice call would be {band} (MOS {mos}).",
     ""},
    {"media.tcp_only",
     "Calls work, but only through the relay over TCP ({transport} {server}): audio and video "
     "may lag and break up.",
     "Ask the network's admin to allow UDP[ to {host} port {port}]."},
    {"media.poor",
     "A voice call over {transport} to {server} would sound poor: {rtt_ms} round trip, "
     "{jitter_ms} jitter, {loss}% lost (MOS {mos}).",
     "Ask the network's admin about delay and loss on the way to {server}; a wired "
     "connection helps where Wi-Fi is weak."},
    {"media.bad",
     "A voice call over {transport} to {server} would sound bad: {rtt_ms} round trip, "
     "{jitter_ms} jitter, {loss}% lost (MOS {mos}).",
     "Ask the network's admin about delay and loss on the way to {server}; calls will break "
     "up until that is fixed."},
    {"media.wrong_credentials",
     "The relay {server} asks for credentials it was not given or did not accept.",
     "Ask the account's admin to check the media relay's credentials for {server}."},
    {"media.no_path",
     "No transport carries media[ to the {servers#media server}]: neither UDP nor the relay "
     "over TCP or TLS got through.",
     "Ask the network's admin to allow UDP[ to the {servers#media server}], or at least TCP to "
     "the relay."},
    {"media.no_servers", "No media server is known, so the media path was not checked.",
     "Name one with --media, or sign in so that the account's media servers are known."},
    // route
    {"route.ok", "The route reaches the server in {hops#hop}, {avg_ms}.", ""},
    {"route.ok_quiet",
     "The route reaches the server in {hops#hop}, {avg_ms}; {quiet#router} did not answer, as "
     "many do not.",
     ""},
    {"route.tcp_ok",
     "Routers or the server drop pings; TCP to port {port} reaches the server in {hops#hop}, "
     "{avg_ms}.",
     ""},
    {"route.slow", "The route reaches the server in {hops#hop}, but slowly: {avg_ms}.",
     "Ask the network's admin about the delay on the way to {ip}: {avg_ms} a round trip."},
    {"route.loss_from", "From hop {hop} ({ip}) on, {loss}% of the probes are lost.",
     "Ask the network's admin about loss at hop {hop} ({ip})."},
    {"route.loss_at_destination",
     "The server ({ip}) lost {loss}% of the probes; the routers before it lost none.",
     "If calls break up, tell the service's support about {loss}% loss at {ip}."},
    {"route.tcp_stops",
     "The server does not answer pings, and TCP to port {port} stops at hop {hop} ({ip}).",
     "Ask the network's admin whether a firewall at or after {ip} drops TCP to port {port}."},
    {"route.proxy_only",
     "Direct traffic is blocked; the service is reached through the proxy at {proxy} in "
     "{proxy_ms}.",
     "Nothing to do if the network only lets the proxy out; otherwise ask its admin to allow "
     "direct traffic."},
    {"route.silent", "Neither pings nor TCP to port {port} got an answer on the route.",
     "Ask the network's admin whether ICMP and TCP port {port} are filtered on the way."},
    // ping
    {"ping.ok", "{received} of {sent#ping} answered, {avg_ms} on average.", ""},
    {"ping.filtered",
     "The server does not answer pings (filtered); TCP port {port} answers in {avg_ms}.", ""},
    {"ping.lost", "{lost} of {sent#ping} got no answer; the others took {avg_ms} on average.",
     "Ask the network's admin about packet loss on the way to the server."},
    {"ping.slow", "Pings answer, but slowly: {avg_ms} on average.",
     "Ask the network's admin about the delay to the server: {avg_ms} a round trip."},
    {"ping.proxy_only",
     "Direct pings get nothing; the service is reached through the proxy at {proxy} in "
     "{proxy_ms}.",
     "Nothing to do if the network only lets the proxy out; otherwise ask its admin to allow "
     "direct traffic."},
    {"ping.silent", "Neither pings nor TCP port {port} answered ({sent#probe} sent).",
     "Ask the network's admin whether ICMP and TCP port {port} to the server are filtered."},
    // any step
    {"step.needs_name", "Not run: it needs the name {host}, which did not resolve.",
     "Fix the name lookup first (the names row says what failed)."},
    {"step.needs_service", "Not run: {host} did not answer on port {port} (see the visit's row).",
     "Once the visit reaches {host}, this step runs too."},
    {"step.needs_certificate",
     "The visit to {host} stopped at TLS for the certificate's sake (see the certificate's row).",
     "Once the certificate is accepted, the visit runs too."},
    {"step.failed", "The step could not run: {code}.",
     "Run the check again with --verbose and give its output to the module's support."},
    // the whole check
    {"overall.fine", "Meetings should work from here: all {steps#step} are fine.", ""},
};

// A linear search; nullptr for a code not in the table, which WordsOf then prints raw.
const CodeWords* Find(std::string_view code) {
  for (const CodeWords& words : kWords) {
    if (words.code == code) return &words;
  }
  return nullptr;
}

// Whole numbers below 1e15 print without a decimal point, the bound keeping the cast within long
// long; others get two decimals with trailing zeros cut: 2.50 gives "2.5", 3.14159 gives "3.14",
// and 0.004 rounds to "0.00" and ends as "0".
std::string NumberText(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[32];
  snprintf(text, sizeof text, "%.2f", value);
  std::string trimmed = text;
  while (trimmed.back() == '0') trimmed.pop_back();
  if (trimmed.back() == '.') trimmed.pop_back();
  return trimmed;
}

// "ms" itself or a longer name ending in "_ms", such as "total_ms"; a bare "_ms" is not a
// duration.
bool IsDuration(std::string_view name) {
  return name == "ms" || (name.size() > 3 && name.substr(name.size() - 3) == "_ms");
}

// Strings are shown as they are, whatever the name; booleans read yes or no and any other
// non-number "?". A number named like a duration goes through DurationText, so a total_ms of 1234
// shows "1.2 s", and any other number through NumberText.
std::string FigureText(std::string_view name, const Json::Value& value) {
  if (value.isString()) return value.asString();
  if (name == "curl_code" && value.isIntegral()) {
    // libcurl's own message for the code.
    return curl_easy_strerror(static_cast<CURLcode>(value.asInt()));
  }
  if (name == "code" && value.isIntegral()) {
    // A result code shows its number and then, in parentheses, the text ResultCodeText gives for
    // it.
    return std::to_string(value.asInt64()) + " (" + ResultCodeText(value.asInt64()) + ")";
  }
  if (!value.isNumeric()) return value.isBool() ? (value.asBool() ? "yes" : "no") : "?";
  return IsDuration(name) ? DurationText(value.asDouble()) : NumberText(value.asDouble());
}

// A parsed {...}: the figure's name and, for a count or list, its singular and optional plural
// noun.
struct Placeholder {
  std::string name;
  std::string one;  // the noun of a count; empty for a plain figure
  std::string many;
};

// Splits at the first '#' and then at the first '|': "servers#name server" gives name "servers"
// and noun "name server" with no plural, "a#b|c" gives plural "c", and text without '#' is all
// name.
Placeholder ParsePlaceholder(std::string_view inner) {
  Placeholder placeholder;
  const size_t hash = inner.find('#');
  placeholder.name = std::string(inner.substr(0, hash));
  if (hash == std::string_view::npos) return placeholder;
  const std::string_view nouns = inner.substr(hash + 1);
  const size_t bar = nouns.find('|');
  placeholder.one = std::string(nouns.substr(0, bar));
  if (bar != std::string_view::npos) placeholder.many = std::string(nouns.substr(bar + 1));
  return placeholder;
}

// Calls `each` with every placeholder of `text` and appends to `out` the text between them.
template <typename Each>
void ForEachPlaceholder(std::string_view text, std::string* out, Each each) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    // A '{' with no '}' after it, or no '{' at all, ends the walk, and the rest is copied as it
    // stands.
    if (close == std::string_view::npos) {
      // A null `out` lets FiguresUsed collect names without building text.
      if (out != nullptr) out->append(text.substr(at));
      return;
    }
    // Text before each placeholder is copied first, so whatever `each` appends to the same string
    // lands in the placeholder's place.
    if (out != nullptr) out->append(text.substr(at, open - at));
    each(ParsePlaceholder(text.substr(open + 1, close - open - 1)));
    at = close + 1;
  }
}

// Without an explicit plural the noun gets an "s": "name server" becomes "name servers".
std::string Plural(const Placeholder& placeholder) {
  return placeholder.many.empty() ? placeholder.one + "s" : placeholder.many;
}

std::string FillPlain(std::string_view text, const Json::Value& figures,
                      std::vector<std::string>* missing) {
  std::string out;
  ForEachPlaceholder(text, &out, [&](const Placeholder& placeholder) {
    const Json::Value& value = figures[placeholder.name];
    // A figure that is absent, null or an empty string counts as missing: the text gets "?" in its
    // place and the name goes into `missing`.
    if (value.isNull() || (value.isString() && value.asString().empty())) {
      missing->push_back(placeholder.name);
      out += "?";
    } else if (!placeholder.one.empty() && value.isNumeric()) {
      // A count placeholder with a number reads as a count: adapters 2 with noun "adapter" gives
      // "2 adapters", and 1 gives "1 adapter".
      out += CountText(value.asDouble(), placeholder.one, placeholder.many);
    } else if (!placeholder.one.empty() && value.isString()) {
      const std::string list = value.asString();
      // A string for a noun placeholder is a list; a comma in it picks the plural, so "a, b" after
      // "name server" gives "name servers a, b" and "a" gives "name server a".
      const bool several = list.find(',') != std::string::npos;
      out += several ? Plural(placeholder) : placeholder.one;
      out += " " + list;
    } else {
      out += FigureText(placeholder.name, value);
    }
  });
  return out;
}

std::string Fill(std::string_view text, const Json::Value& figures,
                 std::vector<std::string>* missing) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('[', at);
    const size_t close = open == std::string_view::npos ? open : text.find(']', open);
    // Brackets do not nest: each '[' pairs with the next ']', and a '[' left without one is filled
    // as plain text, bracket included.
    if (close == std::string_view::npos) break;
    out += FillPlain(text.substr(at, open - at), figures, missing);
    // Names missing inside a bracketed part go into this local list, not the caller's, so a
    // dropped optional part never counts as missing; for "expired[ {days#day} ago]." without days
    // the text ends "expired.".
    std::vector<std::string> unknown;
    const std::string optional =
        FillPlain(text.substr(open + 1, close - open - 1), figures, &unknown);
    if (unknown.empty()) out += optional;
    at = close + 1;
  }
  // Text after the last bracketed part, or the whole text when it has none, is filled as plain.
  if (at < text.size()) out += FillPlain(text.substr(at), figures, missing);
  return out;
}

}  // namespace

std::string DurationText(double ms) {
  char text[32];
  if (!std::isfinite(ms) || ms < 0) return "? ms";
  // Figures come rounded to 0.1 ms; a loopback's round trip is shorter.
  if (ms < 0.1) return "under 0.1 ms";
  // Below 999.5 ms the value stays in milliseconds: a fraction below 10 keeps one decimal (2.5
  // gives "2.5 ms"), and anything else is rounded (123.4 gives "123 ms"). From 999.5 on, where
  // rounding would print "1000 ms", it switches to seconds: 999.6 gives "1.0 s", and 1234 gives
  // "1.2 s".
  if (ms < 999.5) {
    snprintf(text, sizeof text, ms < 10 && ms != std::floor(ms) ? "%.1f ms" : "%.0f ms", ms);
  } else {
    snprintf(text, sizeof text, "%.1f s", ms / 1000);
  }
  return text;
}

std::string CountText(double count, std::string_view one, std::string_view many) {
  std::string text = NumberText(count) + " ";
  // Exactly 1 takes the singular; everything else, 0 and fractions included, takes the plural: 0
  // gives "0 steps", and 2.5 gives "2.5 steps".
  if (count == 1) return text.append(one);
  if (!many.empty()) return text.append(many);
  return text.append(one).append("s");
}

CheckWords WordsOf(std::string_view code, const Json::Value& figures) {
  static const Json::Value kNoFigures(Json::objectValue);
  // Figures that are not an object are read as none, so every placeholder of a known code is then
  // missing.
  const Json::Value& known = figures.isObject() ? figures : kNoFigures;
  CheckWords words;
  const CodeWords* row = Find(code);
  // An unknown code is shown as it stands, followed by every figure as name=value, and gets no
  // advice: a code "x.y" with ms 12.3 reads "x.y ms=12 ms".
  if (row == nullptr) {
    words.sentence = std::string(code.empty() ? "(no reason given)" : code);
    for (const std::string& name : known.getMemberNames()) {
      words.sentence += " " + name + "=" + FigureText(name, known[name]);
    }
    return words;
  }
  // Sentence and advice share one missing list, so a name absent from both appears twice. For
  // "ping.ok" with received 3, sent 4 and avg_ms 12.3, the sentence is "3 of 4 pings answered, 12
  // ms on average."
  words.sentence = Fill(row->sentence, known, &words.missing);
  words.advice = Fill(row->advice, known, &words.missing);
  return words;
}

bool HasWords(std::string_view code) { return Find(code) != nullptr; }

// Names come in the order they appear, sentence first and then advice, including those inside
// brackets and with repeats; an unknown code gives none.
std::vector<std::string> FiguresUsed(std::string_view code) {
  std::vector<std::string> names;
  const CodeWords* row = Find(code);
  if (row == nullptr) return names;
  for (std::string_view text : {row->sentence, row->advice}) {
    ForEachPlaceholder(text, nullptr,
                       [&](const Placeholder& placeholder) { names.push_back(placeholder.name); });
  }
  return names;
}

}  // namespace korvo_diag
