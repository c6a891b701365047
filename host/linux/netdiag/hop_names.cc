#include "netdiag/hop_names.h"

namespace host::linux_host::netdiag {

HopNames::HopNames(ProberLoop& loop, NameResolver& resolver, std::function<void()> on_arrival)
    : loop_(loop), resolver_(resolver), inbox_(std::make_shared<Inbox>()) {
  inbox_->on_arrival = std::move(on_arrival);
}

void HopNames::Want(const std::string& address) {
  if (inbox_->stopped || address.empty() || inbox_->names.count(address) != 0) return;
  const std::optional<IpAddress> literal = IpAddress::FromText(address);
  if (!literal) return;
  inbox_->names[address] = std::nullopt;
  std::weak_ptr<Inbox> weak = inbox_;
  ProberLoop* loop = &loop_;
  const bool asked =
      resolver_.ResolveName(*literal, kNameWait, [weak, loop, address](const Resolution& found) {
        // The resolver's thread: hand the name over to the prober thread, where the inbox lives.
        loop->Post([weak, address, name = found.name] {
          const std::shared_ptr<Inbox> inbox = weak.lock();
          if (inbox == nullptr || inbox->stopped) return;
          inbox->names[address] = name;
          inbox->on_arrival();
        });
      });
  if (!asked) inbox_->names[address] = std::string();
}

std::optional<std::string> HopNames::Name(const std::string& address) const {
  const auto known = inbox_->names.find(address);
  if (known == inbox_->names.end()) return std::string();
  return known->second;
}

void HopNames::Stop() { inbox_->stopped = true; }

}  // namespace host::linux_host::netdiag
