/*
 * Checks CStructuredElement, a tree of named elements with text, attributes and children, from
 * name clean-up and editing to export and conditional searches. The first tests build small trees
 * in place. The search tests share the tree made by MakeTree and compare results by address, so
 * they prove which node was found and not just that an equal one exists. Each test owns its tree,
 * and the tests can run in any order.
 */
#include "core/runtime/StructuredElement.h"

#include <gtest/gtest.h>

namespace {

TEST(StructuredElement, NamesKeepOnlyLettersDigitsAndDotUnderscoreDashColon) {
  const struct {
    const char* name;
    const char* sanitised;
  } cases[] = {
      {"Device", "Device"},
      {"Server Name", "ServerName"},
      {"Cam #1 ", "Cam1"},
      {"a.b_c-d:e", "a.b_c-d:e"},
      {"<x y=\"1\"/>", "xy1"},
      {"caf\xC3\xA9", "caf"},
      {"\t\r\n", ""},
      {"", ""},
  };
  // Each name goes through the free function and the constructor, which must agree. Characters
  // outside the permitted set are removed, not replaced, so "Cam #1 " becomes "Cam1", and both
  // bytes of a UTF-8 letter disappear. A name can end up empty.
  for (const auto& c : cases) {
    EXPECT_EQ(SanitizeElementName(c.name), c.sanitised) << c.name;
    EXPECT_EQ(CStructuredElement(c.name).GetName(), c.sanitised) << c.name;
  }
  EXPECT_EQ(SanitizeElementName(nullptr), "");

  CStructuredElement renamed;
  EXPECT_EQ(renamed.GetName(), "RootElement");
  // SetName applies the same clean-up as the constructor: the spaces and the # go, the digit
  // stays.
  renamed.SetName("Root Element #2");
  EXPECT_EQ(renamed.GetName(), "RootElement2");
}

TEST(StructuredElement, LookUpsSanitiseTheirNamesAndHonourTheCaseFlag) {
  CStructuredElement root("root");
  // The element is stored as "Cam1". Looking it up as "Cam 1#" works because the search name is
  // reduced in the same way before the comparison.
  root.AddChild(CStructuredElement("Cam 1#", "first"));
  root.AddChild(CStructuredElement("SERVER", "upper"));
  // "SERVER" and "server" differ only in case, so a search that ignores case matches both and
  // returns the one added first, with the text "upper".
  root.AddChild(CStructuredElement("server", "lower"));
  root.AddAttribute("Server Name", "host");

  const struct {
    const char* name;
    bool ignoreCase;
    const char* text;  // null: not found
  } children[] = {
      {"Cam 1#", false, "first"},
      {"Cam1", false, "first"},
      {"cam1", false, nullptr},
      {"cam1", true, "first"},
      {"Server", false, nullptr},
      {"Server", true, "upper"},
      {"server", false, "lower"},
      {"SERVER", false, "upper"},
      {"missing", true, nullptr},
  };
  for (const auto& c : children) {
    const CStructuredElement* child = root.FindChild(c.name, c.ignoreCase);
    // A missing child shows up as a null pointer from FindChild but as an empty string from
    // GetChildText, so the text alone can't tell a missing child from an empty one.
    if (!c.text) {
      EXPECT_EQ(child, nullptr) << c.name;
      EXPECT_EQ(root.GetChildText(c.name, c.ignoreCase), "") << c.name;
    } else {
      // ASSERT leaves the test here if the child is null, before the next line dereferences it.
      ASSERT_NE(child, nullptr) << c.name;
      EXPECT_EQ(child->GetText(), c.text) << c.name;
      EXPECT_EQ(root.GetChildText(c.name, c.ignoreCase), c.text) << c.name;
    }
  }

  EXPECT_EQ(root.GetAttribute("Server Name"), "host");
  EXPECT_EQ(root.GetAttribute("ServerName"), "host");
  EXPECT_EQ(root.GetAttribute("servername"), "");
  EXPECT_EQ(root.GetAttribute("servername", true), "host");
  EXPECT_EQ(root.FindAttribute("nope"), nullptr);
}

TEST(StructuredElement, SetChildTextChangesTheFirstOrAppends) {
  CStructuredElement root("root");
  // The return value tells whether a child already existed: false means one was appended, under
  // its cleaned name.
  EXPECT_FALSE(root.SetChildText("Full Name", "one"));
  ASSERT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(root.GetChild(0)->GetName(), "FullName");
  EXPECT_TRUE(root.SetChildText("fullname", "two", true));
  EXPECT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(root.GetChildText("FullName"), "two");
  // A null text empties the child but keeps it, so the count is still 1 before the next call.
  EXPECT_TRUE(root.SetChildText("FullName", nullptr));
  EXPECT_EQ(root.GetChildText("FullName"), "");
  EXPECT_FALSE(root.SetChildText("fullname", "three"));  // case-sensitive: a new child
  EXPECT_EQ(root.GetChildCount(), 2);
}

TEST(StructuredElement, AddChildInsertsAppendsOrRefuses) {
  CStructuredElement root("root");
  // AddChild returns the index where the element landed. A negative position appends, as does
  // leaving the position out.
  EXPECT_EQ(root.AddChild(CStructuredElement("a")), 0);
  EXPECT_EQ(root.AddChild(CStructuredElement("b"), -5), 1);
  EXPECT_EQ(root.AddChild(CStructuredElement("front"), 0), 0);
  // Three children exist, so position 3 equals the count and is refused with -1. Explicit
  // positions run from 0 to count - 1; appending needs a negative one.
  EXPECT_EQ(root.AddChild(CStructuredElement("tooFar"), 3), -1);
  EXPECT_EQ(root.AddChild(CStructuredElement("middle"), 2), 2);
  ASSERT_EQ(root.GetChildCount(), 4);
  const char* order[] = {"front", "a", "middle", "b"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(root.GetChild(i)->GetName(), order[i]);
  EXPECT_EQ(root.GetChild(-1), nullptr);
  EXPECT_EQ(root.GetChild(4), nullptr);

  // Adding an element to itself copies it as it was.
  CStructuredElement self("self");
  self.AddChild(CStructuredElement("x"));
  // The copy must be taken before the child list changes. The new child therefore holds only "x"
  // and does not contain itself.
  EXPECT_EQ(self.AddChild(self), 1);
  ASSERT_EQ(self.GetChild(1)->GetChildCount(), 1);
  EXPECT_EQ(self.GetChild(1)->GetChild(0)->GetName(), "x");
  // Here the source is an element of the very list that is being inserted into, so it must survive
  // the shifting of its neighbours.
  EXPECT_EQ(self.AddChild(*self.GetChild(0), 0), 0);
  EXPECT_EQ(self.GetChildCount(), 3);
}

TEST(StructuredElement, RemovingChildren) {
  CStructuredElement root("root");
  for (const char* name : {"a", "b", "c"}) root.AddChild(CStructuredElement(name));
  // Indexes outside the list are ignored, both above the count and below zero.
  root.RemoveChildAt(5);
  root.RemoveChildAt(-1);
  // This element has the same name as a child but another address. RemoveChild goes by address, so
  // nothing is removed.
  CStructuredElement stranger("b");
  root.RemoveChild(&stranger);
  EXPECT_EQ(root.GetChildCount(), 3);
  root.RemoveChild(root.FindChild("b"));
  // After "b" is gone the list is "a", "c"; removing index 0 leaves "c", which moves to index 0.
  root.RemoveChildAt(0);
  ASSERT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(root.GetChild(0)->GetName(), "c");
  root.RemoveAllChildren();
  EXPECT_EQ(root.GetChildCount(), 0);
}

TEST(StructuredElement, CopiesAreDeepAndClearEmptiesEverything) {
  CStructuredElement root("root", "text");
  root.AddAttribute("a", "1");
  CStructuredElement child("child");
  child.AddChild(CStructuredElement("grandchild", "g"));
  root.AddChild(child);

  CStructuredElement copy(root);
  // The change is made two levels down in the original, after the copy was taken. A copy that
  // shared its children would show "changed" as well.
  root.FindChild("child")->FindChild("grandchild")->SetText("changed");
  EXPECT_EQ(copy.FindChild("child")->GetChildText("grandchild"), "g");
  CStructuredElement assigned;
  assigned = copy;
  // Clear also empties the name; it does not go back to the "RootElement" of a default-constructed
  // element. The element assigned from this copy earlier must keep its contents.
  copy.Clear();
  EXPECT_EQ(copy.GetName(), "");
  EXPECT_EQ(copy.GetText(), "");
  EXPECT_EQ(copy.GetChildCount(), 0);
  EXPECT_EQ(copy.FindAttribute("a"), nullptr);
  EXPECT_EQ(assigned.GetAttribute("a"), "1");
  EXPECT_EQ(assigned.FindChild("child")->GetChildText("grandchild"), "g");
}

TEST(StructuredElement, AttributesAppendSetAndFormat) {
  CStructuredElement e("e");
  e.AddAttribute("n", "first");
  // AddAttribute does not look for an existing name, so there are now two "n" entries.
  // SetAttribute changes the first of them, and appends when the name is not found.
  e.AddAttribute("n", "second");
  e.SetAttribute("n", "changed");
  e.SetAttribute("new one", "added");
  e.AddAttribute("int", int32_t{-42});
  // A bool is written as 1 or 0, not as a word, which lets GetAttributeBool read it back as a
  // number.
  e.AddAttribute("yes", true);
  e.AddAttribute("no", false);
  e.AddAttribute("long", 123456789L);
  // A long holds 32 bits in this system: a wider value is written as its 32-bit form.
  e.AddAttribute("wide", 0xFFFFFFFFL);
  // Ignoring case, "N" finds the first "n", whose value goes from "first" through "changed" to
  // "case". The name keeps its original spelling.
  e.SetAttribute("N", "case", true);
  e.AddAttribute("null", static_cast<const char*>(nullptr));
  // Both "n" are held; XML allows one, so the export writes the first, which look-ups find.
  EXPECT_EQ(e.ExportToXml(),
            "<e n=\"case\" newone=\"added\" int=\"-42\" yes=\"1\" no=\"0\" "
            "long=\"123456789\" wide=\"-1\" null=\"\"/>");
}

TEST(StructuredElement, NumericGettersScanLikePercentD) {
  const struct {
    const char* value;  // null: no attribute
    bool found;
    int32_t number;
  } cases[] = {
      {"12abc", true, 12}, {"abc", false, 0},   {"", false, 0},
      {" -7", true, -7},   {"+3", true, 3},     {"-", false, 0},
      {"0x10", true, 0},   {"99999999999", true, INT32_MAX},
      {"-99999999999", true, INT32_MIN},        {nullptr, false, 0},
  };
  for (const auto& c : cases) {
    CStructuredElement e("e");
    if (c.value) e.AddAttribute("v", c.value);
    const char* label = c.value ? c.value : "(missing)";
    // 555 is a marker: when no number is found the getter must leave the caller's variable
    // untouched. Scanning stops at the first character that doesn't fit, so "12abc" gives 12 and
    // "0x10" gives 0, and values too large for 32 bits are clamped to the nearest limit.
    int32_t number = 555;
    EXPECT_EQ(e.GetAttributeInt("v", number), c.found) << label;
    EXPECT_EQ(number, c.found ? c.number : 555) << label;
    int32_t longNumber = 555;
    EXPECT_EQ(e.GetAttributeLong("v", longNumber), c.found) << label;
    EXPECT_EQ(longNumber, c.found ? c.number : 555) << label;
    bool flag = false;
    EXPECT_EQ(e.GetAttributeBool("v", flag), c.found) << label;
    // A nonzero number counts as true, including -7. "0x10" is found but scans as 0, so the flag
    // is false.
    EXPECT_EQ(flag, c.found && c.number != 0) << label;
  }
  CStructuredElement e("e");
  e.AddAttribute("Value", "5");
  int32_t number = 0;
  EXPECT_FALSE(e.GetAttributeInt("value", number));
  EXPECT_TRUE(e.GetAttributeInt("value", number, true));
  EXPECT_EQ(number, 5);
}

// <server IP="1">
//   <camera ID="1"/>
//   <group ID="g">
//     <camera ID="2"><lens kind="x" state="off"/></camera>
//     <camera ID="3"><lens kind="x" state="on"/><zoom kind="x"/></camera>
//   </group>
//   <server IP="2"><camera ID="4" kind="x"/></server>
// </server>
CStructuredElement MakeTree() {
  // AddChild stores a copy, so each element must be complete before it is added to its parent. A
  // lens added to camera2 after camera2 had joined the group would not appear in the tree.
  CStructuredElement root("server");
  root.AddAttribute("IP", "1");
  CStructuredElement camera1("camera");
  camera1.AddAttribute("ID", "1");
  root.AddChild(camera1);

  CStructuredElement group("group");
  group.AddAttribute("ID", "g");
  CStructuredElement camera2("camera");
  camera2.AddAttribute("ID", "2");
  CStructuredElement lens2("lens");
  lens2.AddAttribute("kind", "x");
  lens2.AddAttribute("state", "off");
  camera2.AddChild(lens2);
  group.AddChild(camera2);
  CStructuredElement camera3("camera");
  camera3.AddAttribute("ID", "3");
  CStructuredElement lens3("lens");
  lens3.AddAttribute("kind", "x");
  lens3.AddAttribute("state", "on");
  camera3.AddChild(lens3);
  CStructuredElement zoom3("zoom");
  zoom3.AddAttribute("kind", "x");
  camera3.AddChild(zoom3);
  group.AddChild(camera3);
  root.AddChild(group);

  CStructuredElement inner("server");
  inner.AddAttribute("IP", "2");
  CStructuredElement camera4("camera");
  camera4.AddAttribute("ID", "4");
  camera4.AddAttribute("kind", "x");
  inner.AddChild(camera4);
  root.AddChild(inner);
  return root;
}

TEST(StructuredElement, FindChildWhereSearchesSelfChildrenThenDepth) {
  // The table below holds pointers into this tree, so the tree must not be changed while the cases
  // run. The children of root are camera 1, the group and the inner server, at indexes 0 to 2.
  CStructuredElement root = MakeTree();
  CStructuredElement* group = root.FindChild("group");
  CStructuredElement* inner = root.GetChild(2);
  const struct {
    const char* name;
    const char* attribute;
    const char* value;
    bool checkSelf;
    bool recursive;
    const CStructuredElement* match;
    const CStructuredElement* parent;
  } cases[] = {
      {"server", "IP", "1", true, true, &root, nullptr},
      {"server", "IP", "1", false, true, nullptr, nullptr},
      {"camera", "ID", "1", false, false, root.GetChild(0), &root},
      {"camera", "ID", "2", false, false, nullptr, nullptr},
      {"camera", "ID", "2", false, true, group->GetChild(0), group},
      {"camera", "ID", "4", true, true, inner->GetChild(0), inner},
      {"server", "IP", "2", true, true, inner, &root},
      {"camera", "id", "2", false, true, nullptr, nullptr},  // names are case-sensitive
      {"camera", "ID", "2 ", false, true, nullptr, nullptr},  // whole values
      {"cam era", "I D", "3", false, true, group->GetChild(1), group},
  };
  for (const auto& c : cases) {
    // Starting from &root makes the first case meaningful: a match on the searched element itself
    // must overwrite the parent with null. After a failed search the parent is not checked.
    CStructuredElement* parent = &root;
    EXPECT_EQ(root.FindChildWhere(c.name, c.attribute, c.value, &parent, c.checkSelf, c.recursive),
              c.match)
        << c.name << " " << c.value;
    if (c.match) {
      EXPECT_EQ(parent, c.parent) << c.name << " " << c.value;
    }
  }
  // The parent output is optional; null may be passed when the caller doesn't need it.
  EXPECT_EQ(root.FindChildWhere("camera", "ID", "3", nullptr, false, true), group->GetChild(1));
}

TEST(StructuredElement, FindChildWhere2And3MatchAnElementByOneOfItsChildren) {
  CStructuredElement root = MakeTree();
  CStructuredElement* group = root.FindChild("group");
  CStructuredElement* camera2 = group->GetChild(0);
  CStructuredElement* camera3 = group->GetChild(1);

  // These receive the holder of the matched element and the child that satisfied the second
  // condition. They are reused between the calls and checked only after a successful search.
  CStructuredElement* parent = nullptr;
  CStructuredElement* inner = nullptr;
  // An empty name 2 matches any child name, in the element searched from too.
  EXPECT_EQ(root.FindChildWhere2("server", "IP", "2", "", "kind", "x", &parent, &inner, true, true),
            root.GetChild(2));
  // The outer server has IP 1 and fails the first condition. The inner one has IP 2, and its
  // camera 4 carries kind "x".
  EXPECT_EQ(parent, &root);
  EXPECT_EQ(inner, root.GetChild(2)->GetChild(0));
  EXPECT_EQ(root.GetChild(2)->FindChildWhere2("server", "IP", "2", "", "kind", "x", &parent,
                                              &inner, true, false),
            root.GetChild(2));
  // The inner server matched itself, so the &root left by the previous call must be replaced with
  // null, although that server does have a parent in the tree.
  EXPECT_EQ(parent, nullptr);
  // Deeper, with the first child that matches.
  EXPECT_EQ(root.FindChildWhere2("camera", "ID", "3", "", "kind", "x", &parent, &inner, false, true),
            camera3);
  EXPECT_EQ(parent, group);
  // Both lens and zoom of camera 3 have kind "x"; the lens comes first. Naming "zoom" in the next
  // call selects the second child instead.
  EXPECT_EQ(inner, camera3->GetChild(0));
  EXPECT_EQ(root.FindChildWhere2("camera", "ID", "3", "zoom", "kind", "x", &parent, &inner, false,
                                 true),
            camera3);
  EXPECT_EQ(inner, camera3->GetChild(1));
  // Without recursion only the direct children are looked at.
  EXPECT_EQ(root.FindChildWhere2("camera", "ID", "3", "", "kind", "x", &parent, &inner, false,
                                 false),
            nullptr);
  // An outer match without a matching child is not searched inside.
  EXPECT_EQ(root.FindChildWhere2("group", "ID", "g", "lens", "kind", "x", &parent, &inner, false,
                                 true),
            nullptr);

  // Version 3: the child must not carry attribute 3 with value 3.
  EXPECT_EQ(root.FindChildWhere3("camera", "ID", "2", "lens", "kind", "x", "state", "off", &parent,
                                 &inner, false, true),
            nullptr);
  // The lens of camera 2 has state "off", so excluding "on" lets it pass, while excluding "off"
  // above rejected it.
  EXPECT_EQ(root.FindChildWhere3("camera", "ID", "2", "lens", "kind", "x", "state", "on", &parent,
                                 &inner, false, true),
            camera2);
  EXPECT_EQ(inner, camera2->GetChild(0));
  EXPECT_EQ(root.FindChildWhere3("camera", "ID", "3", "zoom", "kind", "x", "state", "on", &parent,
                                 &inner, false, true),
            camera3);  // no such attribute on the child passes
  EXPECT_EQ(inner, camera3->GetChild(1));
  // The lens has no attribute with an empty name, so an empty pair 3 excludes nothing and the lens
  // passes despite its state.
  EXPECT_EQ(root.FindChildWhere3("camera", "ID", "2", "lens", "kind", "x", "", "", &parent,
                                 &inner, false, true),
            camera2);
  // Here an empty name 2 is a name like any other.
  EXPECT_EQ(root.FindChildWhere3("camera", "ID", "2", "", "kind", "x", "", "", &parent, &inner,
                                 false, true),
            nullptr);
}

}  // namespace
