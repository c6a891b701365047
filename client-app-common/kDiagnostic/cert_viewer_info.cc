#include "cert_viewer_info.h"

#include <json/json.h>

#include "json_text.h"

namespace diagnostic {

Ruv::CStringW CertViewerInfo::ToText() const {
  Json::Value fields(Json::arrayValue);
  for (const std::string* text :
       {&subject, &subjectOrgName, &serialNumber, &issuer, &issuerOrgName, &validFrom, &validTo,
        &fingerPrint, &caFingerPrint, &requestHost, &error, &dnsNames}) {
    fields.append(*text);
  }
  fields.append(reserved);
  for (const std::string* text : {&extra1, &extra2, &extra3, &extra4}) fields.append(*text);
  return ruv_str_convert::Utf8ToWide(host::WriteCompactJson(fields));
}

}  // namespace diagnostic
