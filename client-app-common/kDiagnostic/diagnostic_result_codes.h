// Result codes on the wire between the module and the page (0 is success), written once: the
// enumeration, the page's sentences, the host's stderr texts and doc/protocol.md's table all
// follow this list, and a test holds them to it.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_RESULT_CODES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_RESULT_CODES_H_

#include <cstdint>

namespace diagnostic {

// Whether this module ever answers a code to the page.
enum class CodeAnswered : uint8_t {
  kNever,  // a code of the protocol that nothing here produces, or one kept inside the module
  kAnswered,
};
// Whether the page has a sentence for a code (success needs none).
enum class CodePageText : uint8_t { kNone, kSentence };

// X(enumerator, number, CodeAnswered, CodePageText)
#define DIAGNOSTIC_RESULT_CODE_LIST(X)                                                         \
  X(RESULT_DIAGNOSTIC_SUCCESS, 0, kAnswered, kNone)                                            \
  X(RESULT_DIAGNOSTIC_JSCALLID_NOT_EXIST, 106000, kNever, kSentence)                           \
  X(RESULT_DIAGNOSTIC_FUNCTIONNAME_NOT_EXIST, 106001, kAnswered, kSentence)                    \
  X(RESULT_DIAGNOSTIC_PARAMS_NOT_EXIST, 106002, kNever, kSentence)                             \
  /* A name without a body type is refused with INVALID_PARAM before any handler is sought. */ \
  X(RESULT_DIAGNOSTIC_INVALID_FUNCTIONNAME, 106003, kNever, kSentence)                         \
  X(RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY, 106004, kAnswered, kSentence)                       \
  X(RESULT_DIAGNOSTIC_INVALID_PROVIDERTYPE, 106005, kNever, kSentence)                         \
  X(RESULT_DIAGNOSTIC_ALREADY_DIAGNOSING, 106006, kAnswered, kSentence)                        \
  X(RESULT_DIAGNOSTIC_STARTDIAGNOSTIC_FAILED, 106007, kNever, kSentence)                       \
  X(RESULT_DIAGNOSTIC_NO_PROVIDER_AVAILABLE, 106008, kAnswered, kSentence)                     \
  X(RESULT_DIAGNOSTIC_GET_LOGS_DIR_FAILED, 106009, kAnswered, kSentence)                       \
  X(RESULT_DIAGNOSTIC_DUMPMEMORYLOGTOFILE_FAILED, 106010, kAnswered, kSentence)                \
  X(RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED, 106011, kAnswered, kSentence)                   \
  X(RESULT_DIAGNOSTIC_MEMORY_LOG_DISABLED, 106012, kNever, kSentence)                          \
  X(RESULT_DIAGNOSTIC_CREATE_LOG_FILE_FAILED, 106013, kAnswered, kSentence)                    \
  X(RESULT_DIAGNOSTIC_INVALID_LOG_ID, 106014, kNever, kSentence)                               \
  X(RESULT_DIAGNOSTIC_LOG_ID_NOT_EXIST, 106015, kNever, kSentence)                             \
  X(RESULT_DIAGNOSTIC_PROVIDERTYPE_NOT_EXIST, 106016, kNever, kSentence)                       \
  X(RESULT_DIAGNOSTIC_CREATE_LOG_DIR_FAILED, 106017, kAnswered, kSentence)                     \
  /* A certificate field is empty. */                                                          \
  X(RESULT_DIAGNOSTIC_CERT_INFO_INVALID, 106020, kAnswered, kSentence)                         \
  X(RESULT_DIAGNOSTIC_SHOW_CERT_VIEWER_FAILED, 106021, kAnswered, kSentence)                   \
  X(RESULT_DIAGNOSTIC_CERT_PEM_EMPTY, 106022, kAnswered, kSentence)                            \
  X(RESULT_DIAGNOSTIC_CERT_PEM_TOO_BIG, 106023, kAnswered, kSentence)                          \
  /* History, LocalData. */                                                                    \
  X(RESULT_DIAGNOSTIC_INVALID_OPERATION, 106024, kAnswered, kSentence)                         \
  X(RESULT_DIAGNOSTIC_NO_VALID_KEY, 106026, kAnswered, kSentence)                              \
  X(RESULT_DIAGNOSTIC_TOO_MANY_KEYS, 106027, kAnswered, kSentence)                             \
  X(RESULT_DIAGNOSTIC_NOT_LOGIN, 106028, kAnswered, kSentence)                                 \
  X(RESULT_DIAGNOSTIC_FEATURE_NOT_SUPPORT, 106029, kAnswered, kSentence)                       \
  X(RESULT_DIAGNOSTIC_HTTP_ERROR, 106030, kAnswered, kSentence)                                \
  X(RESULT_DIAGNOSTIC_OTHER_INSTANCE_RUNNING, 106031, kAnswered, kSentence)                    \
  X(RESULT_DIAGNOSTIC_INVALID_PARAM, 106032, kAnswered, kSentence)                             \
  X(RESULT_DIAGNOSTIC_INTERNAL_ERROR, 106033, kAnswered, kSentence)                            \
  X(RESULT_DIAGNOSTIC_CANNOT_START_MEETING, 106034, kNever, kSentence)                         \
  X(RESULT_DIAGNOSTIC_NO_RECENT_MEETING_EXIST, 106035, kNever, kSentence)                      \
  /* The LocalData store was not written. */                                                   \
  X(RESULT_DIAGNOSTIC_UPDATE_POLICY_FAILED, 106037, kAnswered, kSentence)                      \
  /* A provider cannot take the task now; the framework retries it. Never sent to the page. */ \
  X(RESULT_DIAGNOSTIC_RUN_LATER, 106039, kNever, kNone)                                        \
  X(RESULT_DIAGNOSTIC_TASK_TIMEOUT, 106040, kAnswered, kSentence)                              \
  X(RESULT_DIAGNOSTIC_MULTIPING_NOTHING_RECEIVED, 106041, kAnswered, kSentence)                \
  X(RESULT_DIAGNOSTIC_MULTIPING_SOME_LOST, 106042, kAnswered, kSentence)                       \
  /* The page's "Invalid policy name or policy value". */                                      \
  X(RESULT_DIAGNOSTIC_INVALID_POLICY_NAME_OR_VALUE, 106043, kAnswered, kSentence)              \
  X(RESULT_DIAGNOSTIC_NO_PING_TOOL, 106044, kAnswered, kSentence)                              \
  X(RESULT_DIAGNOSTIC_NO_MTR_TOOL, 106045, kAnswered, kSentence)                               \
  X(RESULT_DIAGNOSTIC_NO_TRACEROUTE_TOOL, 106046, kAnswered, kSentence)                        \
  X(RESULT_DIAGNOSTIC_NO_MEDIA_SERVER, 106047, kAnswered, kSentence)                           \
  X(RESULT_DIAGNOSTIC_MEDIA_NO_PATH, 106048, kAnswered, kSentence)

enum ResultCode : uint32_t {
#define DIAGNOSTIC_RESULT_CODE_ENUMERATOR(name, number, answered, page_text) name = number,
  DIAGNOSTIC_RESULT_CODE_LIST(DIAGNOSTIC_RESULT_CODE_ENUMERATOR)
#undef DIAGNOSTIC_RESULT_CODE_ENUMERATOR
};

struct ResultCodeInfo {
  ResultCode code;
  const char* name;  // the enumerator's name
  CodeAnswered answered;
  CodePageText pageText;
};

// Every result code, one row each.
inline constexpr ResultCodeInfo kResultCodes[] = {
#define DIAGNOSTIC_RESULT_CODE_ROW(name, number, answered, page_text) \
  {name, #name, CodeAnswered::answered, CodePageText::page_text},
    DIAGNOSTIC_RESULT_CODE_LIST(DIAGNOSTIC_RESULT_CODE_ROW)
#undef DIAGNOSTIC_RESULT_CODE_ROW
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_RESULT_CODES_H_
