// The command table: well formed, the one source of the parser's body types, and its fault
// check catches the rows a careless edit leaves behind.
#include "command_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "messages/command_bodies.h"
#include "messages/diag_msg_factory.h"

namespace diagnostic {
namespace {

// A handler that accepts anything. It makes the row built from it complete, so only the fields
// each test removes can cause faults.
ResultCode Accept(CommandContext&, const WebMsgHeaderPtr&, MsgBodyBase&) {
  return RESULT_DIAGNOSTIC_SUCCESS;
}

TEST(CommandTableTest, EveryRowIsCompleteAndItsNameParsesIntoItsBody) {
  const std::vector<CommandRow>& rows = CommandRows();
  // An empty list means the shipped table passes its own fault check.
  EXPECT_EQ(CommandTableFaults(rows), std::vector<std::string>{});
  EXPECT_EQ(rows.size(), 17u);
  for (const CommandRow& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    // The lookup returns the table's own row, not a copy of it.
    EXPECT_EQ(FindCommand(row.name), &row);
    const WebMsgHeaderPtr message = CreateMsgFromFuncName(std::string(row.name));
    ASSERT_NE(message->body, nullptr);
    // The body the parser makes is the one the handler takes.
    const std::shared_ptr<IDiagMsg> made = row.makeBody();
    const IDiagMsg& parsed_body = *message->body;
    const IDiagMsg& row_body = *made;
    // typeid on references compares the dynamic types, so the parsed body must be exactly the
    // class the row makes.
    EXPECT_EQ(typeid(parsed_body), typeid(row_body));
  }
  // An unknown name finds no row, and parsing it gives no body.
  EXPECT_EQ(FindCommand("Nope"), nullptr);
  EXPECT_EQ(CreateMsgFromFuncName("Nope")->body, nullptr);
}

TEST(CommandTableTest, FaultsNameTheIncompleteRows) {
  const CommandRow good =
      Row<MsgBodyBase, Accept>("Good", "MsgBodyBase", kNotThrottled, PageNeed::kNone);
  CommandRow no_handler = good;
  no_handler.name = "NoHandler";
  no_handler.handle = nullptr;
  CommandRow no_body = good;
  no_body.name = "NoBody";
  no_body.makeBody = nullptr;
  CommandRow empty_body = good;
  empty_body.name = "EmptyBody";
  empty_body.makeBody = [] { return std::shared_ptr<IDiagMsg>(); };
  CommandRow no_name = good;
  no_name.name = "";
  // The first good row passes. Its copy at the end is reported as repeated, after the faults of
  // the rows before it, since faults follow row order.
  const std::vector<std::string> faults =
      CommandTableFaults({good, no_handler, no_body, empty_body, no_name, good});
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "NoHandler: no handler",
                        "NoBody: no body type",
                        "EmptyBody: the body maker makes nothing",
                        "a row without a name",
                        "Good: repeated",
                    }));
}

}  // namespace
}  // namespace diagnostic
