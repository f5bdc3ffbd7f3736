#include <gtest/gtest.h>

#include "primitives/PsDescriptor.h"

namespace tessaly {
namespace {

PsDescriptor textLayer() {
    return PsDescriptor{u"name",
                        "TxLr",
                        {
                            {"Txt ", PsStringValue{u"first"}, false},
                            {"Ornt", PsEnumeratedValue{"Ornt", "Hrzn"}},
                            {"Txt ", PsStringValue{u"second"}},
                        },
                        false};
}

TEST(PsDescriptor, ValueReturnsTheLastItemWithTheKey) {
    const PsDescriptor d = textLayer();
    EXPECT_EQ(d.valueAs<PsStringValue>("Txt ")->value, u"second");
    EXPECT_EQ(d.value("Ornt")->type(), "enum");
    EXPECT_EQ(d.value("none"), nullptr);
    EXPECT_EQ(d.valueAs<PsIntegerValue>("Txt "), nullptr) << "a value of another kind is not converted";
}

TEST(PsDescriptor, WithValueReplacesTheFirstItemAndDropsLaterDuplicates) {
    const PsDescriptor original = textLayer();
    const PsDescriptor d = original.withValue("Txt ", PsStringValue{u"new"});
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0], (PsDescriptorItem{"Txt ", PsStringValue{u"new"}, false}))
        << "the first item keeps its place, key and stored form";
    EXPECT_EQ(d.items[1].key, "Ornt");
    EXPECT_EQ(d.name, u"name");
    EXPECT_EQ(d.classId, "TxLr");
    EXPECT_FALSE(d.classIdCompact);
    EXPECT_EQ(original, textLayer()) << "the original is unchanged";
}

TEST(PsDescriptor, WithValueAppendsAMissingKeyInCompactForm) {
    const PsDescriptor d = textLayer().withValue("bool", PsBooleanValue{true});
    ASSERT_EQ(d.items.size(), 4u);
    EXPECT_EQ(d.items[3], (PsDescriptorItem{"bool", PsBooleanValue{true}, true}));
}

TEST(PsDescriptorValue, TypeCodeFollowsTheGlobalFlag) {
    EXPECT_EQ(PsDescriptorValue(PsObjectValue{{}, false}).type(), "Objc");
    EXPECT_EQ(PsDescriptorValue(PsObjectValue{{}, true}).type(), "GlbO");
    EXPECT_EQ(PsDescriptorValue(PsClassValue{u"", "Lyr ", false}).type(), "type");
    EXPECT_EQ(PsDescriptorValue(PsClassValue{u"", "Lyr ", true}).type(), "GlbC");
}

}  // namespace
}  // namespace tessaly
