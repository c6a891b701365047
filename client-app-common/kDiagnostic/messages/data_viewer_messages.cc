/*
 * Binds the data viewer's file-list request and its answer to their JSON keys. The answer's
 * "payload" is a list whose elements each use FileListResponseItem's bindings, and "context"
 * carries the request's context back to the page unchanged.
 */
#include "messages/data_viewer_messages.h"

namespace diagnostic {

void FileListFetchInfo::BindFields(JsonBinder<FileListFetchInfo>& b) {
  b.Field(&FileListFetchInfo::pageNumber, "pageNumber");
  b.Field(&FileListFetchInfo::pageSize, "pageSize");
  b.Field(&FileListFetchInfo::inputVal, "inputVal");
  b.Field(&FileListFetchInfo::productType, "productType");
}

void FileListResponseItem::BindFields(JsonBinder<FileListResponseItem>& b) {
  b.Field(&FileListResponseItem::id, "id");
  b.Field(&FileListResponseItem::name, "name");
  b.Field(&FileListResponseItem::time, "time");
  b.Field(&FileListResponseItem::type, "type");
}

void FileListResponseInfo::BindFields(JsonBinder<FileListResponseInfo>& b) {
  b.Field(&FileListResponseInfo::taskId, "taskId");
  b.Field(&FileListResponseInfo::context, "context");
  b.Field(&FileListResponseInfo::msg_type, "msg_type");
  b.Field(&FileListResponseInfo::payload, "payload");
}

}  // namespace diagnostic
