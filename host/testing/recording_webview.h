// RecordingWebView and RecordingWebViewInstance: the host's web-view service for unit tests.
//
// The service holds instances by id; an instance records every script the module executes and
// every reload, keeps the module's sinks, and lets a test play the page:
//
//   RecordingWebViewInstance* view = service.AddInstance(L"diag-webview");
//   ... the module attaches its sink ...
//   EXPECT_TRUE(view->SendPageMessage(R"({"functionName":"GetBasicInfo", ...})"));
//   std::vector<Json::Value> out = view->PostedMessages();  // {"data": ...} of each native2js
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_RECORDING_WEBVIEW_H_
#define HOST_TESTING_RECORDING_WEBVIEW_H_

#include <json/json.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruv/cstring.h"
#include "webview/unify_webview.h"

namespace host::testing {

class RecordingWebViewInstance : public IUnifyWebViewInstance {
 public:
  // The script the module posts to the page with: kNative2JsPrefix + JSON text + ")".
  static constexpr std::string_view kNative2JsPrefix = "window.korvoSdk.native2js(";

  explicit RecordingWebViewInstance(Ruv::CStringW id);
  RecordingWebViewInstance(const RecordingWebViewInstance&) = delete;
  RecordingWebViewInstance& operator=(const RecordingWebViewInstance&) = delete;

  // IUnifyWebViewInstance
  const Ruv::CStringW& GetInstanceId() const override { return id_; }
  // Counts the reload; returns the configured result (default true).
  bool Reload() override;
  // Records the script as UTF-8 (also when failing); returns the configured result (default true).
  bool ExecuteScript(const Ruv::CStringW& script) override;
  // False for null or a sink added before.
  bool AddSink(IUnifyWebViewInstSink* sink) override;
  // False for a sink that is not added.
  bool RemoveSink(IUnifyWebViewInstSink* sink) override;

  // Plays the page: hands `utf8` to slot 5 of every sink (in the order added; a sink removed
  // meanwhile is skipped) and returns whether any set the handled flag.
  bool SendPageMessage(const std::string& utf8);

  // Every executed script, in order.
  const std::vector<std::string>& Scripts() const { return scripts_; }
  // The argument texts of the native2js scripts, exactly as written.
  std::vector<std::string> PostedTexts() const;
  // The same, parsed; a text that is not valid JSON gives a null value.
  std::vector<Json::Value> PostedMessages() const;
  // The "data" member of each posted message (what the module meant to send).
  std::vector<Json::Value> PostedData() const;
  int reload_count() const { return reload_count_; }
  const std::vector<IUnifyWebViewInstSink*>& sinks() const { return sinks_; }
  // Forgets scripts and reloads (not the sinks).
  void ClearRecords();

  void set_execute_script_result(bool ok) { execute_script_result_ = ok; }
  void set_reload_result(bool ok) { reload_result_ = ok; }

  // The TEXT of a script "window.korvoSdk.native2js(" + TEXT + ")"; nullopt for other scripts.
  static std::optional<std::string> Native2JsArgument(std::string_view script);
  // Parses JSON text; nullopt when it is not one valid JSON value.
  static std::optional<Json::Value> ParseJson(std::string_view text);

 private:
  const Ruv::CStringW id_;
  std::vector<std::string> scripts_;
  int reload_count_ = 0;
  std::vector<IUnifyWebViewInstSink*> sinks_;  // not owned
  bool execute_script_result_ = true;
  bool reload_result_ = true;
};

class RecordingWebView : public IUnifyWebViewService {
 public:
  RecordingWebView() = default;
  RecordingWebView(const RecordingWebView&) = delete;
  RecordingWebView& operator=(const RecordingWebView&) = delete;

  // IUnifyWebViewService: the instance with that id, or null. Counts the look-up.
  IUnifyWebViewInstance* GetInstance(const Ruv::CStringW& instance_id) override;

  // Creates the instance (owned by the service); the existing one when the id is taken.
  RecordingWebViewInstance* AddInstance(const Ruv::CStringW& instance_id);
  // Destroys the instance; false when there is none. The module must not hold it any more.
  bool RemoveInstance(const Ruv::CStringW& instance_id);
  // The instance with that id, or null; not counted as a look-up.
  RecordingWebViewInstance* Instance(const Ruv::CStringW& instance_id);
  int lookup_count() const { return lookup_count_; }

 private:
  std::map<Ruv::CStringW, std::unique_ptr<RecordingWebViewInstance>> instances_;
  int lookup_count_ = 0;
};

}  // namespace host::testing

#endif  // HOST_TESTING_RECORDING_WEBVIEW_H_
