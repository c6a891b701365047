#include "messages/net_record_messages.h"

namespace diagnostic {

void NetRecordFileList::BindFields(JsonBinder<NetRecordFileList>& b) {
  b.Field(&NetRecordFileList::title, "title");
  b.Field(&NetRecordFileList::fileList, "fileList");
}

void RecordFileContentContext::BindFields(JsonBinder<RecordFileContentContext>& b) {
  b.Field(&RecordFileContentContext::fileName, "fileName");
}

}  // namespace diagnostic
