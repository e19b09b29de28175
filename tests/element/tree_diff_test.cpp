// The tree diff: which objects survive a change, and which earlier tree a
// frame is merged against (previous tree, per-uri cache of chrome roots).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tree_diff.h"

using namespace ferro;

namespace {

// A small tree description: id, type, one "text" prop, children.
struct Spec {
    uint32_t id;
    std::string type;
    std::string text;
    std::vector<Spec> children = {};
    float bgOpacity = 1;
};

NodePtr build(const Spec &s)
{
    NodeList kids;
    for (const auto &c : s.children) kids.push_back(build(c));
    NodeStyle style;
    style.opacity = s.bgOpacity;
    GenericProps props = s.text.empty() ? GenericProps() : GenericProps({{"text", s.text}});
    return FerroUINode::make(s.id, s.type, NodeLayout{}, style, props, 0, 0, std::move(kids));
}

// root(1) -> [a(2) -> [b(3) -> [leaf(4)], c(5)], d(6)]
Spec base()
{
    return {1,
            "column",
            "",
            {{2, "column", "", {{3, "row", "", {{4, "text", "deep"}}}, {5, "text", "c"}}}, {6, "text", "d"}}};
}

const NodePtr &at(const NodePtr &n, std::initializer_list<size_t> path)
{
    const NodePtr *p = &n;
    for (size_t i : path) p = &(*p)->children()[i];
    return *p;
}

} // namespace

TEST(TreeDiff, IdenticalKeepsTheRoot)
{
    NodePtr old = build(base());
    NodePtr merged = diffNode(old, build(base()));
    EXPECT_EQ(merged, old);
    EXPECT_EQ(diffNode(old, old), old);
}

TEST(TreeDiff, LeafChangeCopiesOnlyThePath)
{
    NodePtr old = build(base());
    Spec s = base();
    s.children[0].children[0].children[0].text = "changed";
    NodePtr fresh = build(s);
    NodePtr m = diffNode(old, fresh);
    EXPECT_NE(m, old);
    EXPECT_NE(m, fresh);
    // The leaf is a copy of the new leaf; the path above it copies of the old nodes.
    EXPECT_NE(at(m, {0, 0, 0}), at(old, {0, 0, 0}));
    EXPECT_EQ(at(m, {0, 0, 0})->props.getString("text"), "changed");
    EXPECT_NE(at(m, {0, 0}), at(old, {0, 0}));
    EXPECT_NE(at(m, {0}), at(old, {0}));
    // Everything beside the path is the old objects.
    EXPECT_EQ(at(m, {0, 1}), at(old, {0, 1}));
    EXPECT_EQ(at(m, {1}), at(old, {1}));
    // The copies above the change carry the old nodes' own fields.
    EXPECT_EQ(at(m, {0})->props.entries().data(), at(old, {0})->props.entries().data());
    EXPECT_TRUE(deepEquals(*m, *fresh));
}

TEST(TreeDiff, StructuralChanges)
{
    NodePtr old = build(base());

    // Only the root's style changed: a copy of the new root over the old children.
    Spec s = base();
    s.bgOpacity = 0.5f;
    NodePtr m = diffNode(old, build(s));
    EXPECT_EQ(m->style->opacity, 0.5f);
    EXPECT_EQ(at(m, {0}), at(old, {0}));
    EXPECT_EQ(at(m, {1}), at(old, {1}));

    // A node gained a child: it and its subtree are the decoded objects; its
    // siblings keep theirs.
    s = base();
    s.children[0].children.push_back({7, "text", "new"});
    NodePtr fresh = build(s);
    m = diffNode(old, fresh);
    EXPECT_EQ(at(m, {0}), at(fresh, {0}));
    EXPECT_EQ(at(m, {1}), at(old, {1}));

    // A child removed: the same rule.
    s = base();
    s.children.pop_back();
    fresh = build(s);
    m = diffNode(old, fresh);
    EXPECT_EQ(m, fresh);

    // Two children swapped: both are the decoded objects, and so the parent
    // (no old object is left in it, so it need not be copied).
    s = base();
    std::swap(s.children[0], s.children[1]);
    fresh = build(s);
    m = diffNode(old, fresh);
    EXPECT_EQ(at(m, {0}), at(fresh, {0}));
    EXPECT_EQ(at(m, {1}), at(fresh, {1}));
    EXPECT_NE(m, old);
    EXPECT_TRUE(deepEquals(*m, *fresh));

    // One of three children replaced by another id: the parent is a copy
    // holding the two old children that stayed in place.
    Spec three{1, "column", "", {{2, "text", "a"}, {3, "text", "b"}, {4, "text", "c"}}};
    NodePtr old3 = build(three);
    three.children[1].id = 9;
    NodePtr fresh3 = build(three);
    m = diffNode(old3, fresh3);
    EXPECT_NE(m, old3);
    EXPECT_NE(m, fresh3);
    EXPECT_EQ(at(m, {0}), at(old3, {0}));
    EXPECT_EQ(at(m, {1}), at(fresh3, {1}));
    EXPECT_EQ(at(m, {2}), at(old3, {2}));
    EXPECT_EQ(m->props.entries().data(), old3->props.entries().data());

    // A different id or type at the root: the decoded tree as it is.
    s = base();
    s.type = "row";
    fresh = build(s);
    EXPECT_EQ(diffNode(old, fresh), fresh);
}

TEST(TreeDiff, NaNFieldsNeverCompareEqual)
{
    auto node = [] {
        NodeLayout l;
        l.aspectRatio = NAN;
        return FerroUINode::make(1, "text", l, NodeStyle{}, {}, 0, 0, {});
    };
    NodePtr old = node();
    NodePtr fresh = node();
    // Never "unchanged": the new node, every frame.
    NodePtr m = diffNode(old, fresh);
    EXPECT_NE(m, old);
    EXPECT_TRUE(std::isnan(m->layout->aspectRatio));
}

TEST(TreeDiff, BaseChoiceAndChromeCache)
{
    auto stack = [](const std::string &uri, const std::string &title) {
        Spec s{1, kRootStack, "", {{2, "text", title}}};
        NodePtr n = build(s);
        GenericProps props({{"current_uri", uri}});
        return FerroUITree{0, 0,
                           std::make_shared<const FerroUINode>(n->id, n->type, n->layout, n->style, props, 0, 0,
                                                               NodeList(n->children()))};
    };
    auto tabs = [](const std::string &uri) {
        return FerroUITree{
            0, 0,
            FerroUINode::make(1, kRootTabs, NodeLayout{}, NodeStyle{}, GenericProps({{"current_uri", uri}}), 0, 0, {})};
    };
    DiffState st;
    // Tabs to stack with navigation: no base; the decoded tree is shown and cached.
    diffAndRecord(st, tabs("/t"), true, false);
    FerroUITree a1 = stack("/a", "A");
    FerroUITree shownA = diffAndRecord(st, a1, true, false);
    EXPECT_EQ(shownA.root, a1.root);
    ASSERT_TRUE(st.chromePrevTrees.count("/a"));
    EXPECT_EQ(st.previousTree->root, a1.root);

    // /b, then back to /a: merged against the cached /a, not against /b.
    diffAndRecord(st, stack("/b", "B"), true, true);
    FerroUITree backToA = diffAndRecord(st, stack("/a", "A"), true, true);
    EXPECT_EQ(backToA.root, shownA.root);

    // Navigation within the stack with an empty uri: merged against the
    // previous tree; nothing cached.
    size_t cached = st.chromePrevTrees.size();
    FerroUITree noUri = diffAndRecord(st, stack("", "A"), true, true);
    EXPECT_EQ(at(noUri.root, {0}), at(shownA.root, {0}));
    EXPECT_EQ(st.chromePrevTrees.size(), cached);

    // A non-navigation publish of a column after a stack root: merged
    // against the previous tree, whose root differs, so the decoded tree.
    FerroUITree column{0, 0, build(Spec{1, "column", "", {{2, "text", "A"}}})};
    EXPECT_EQ(diffAndRecord(st, column, false, false).root, column.root);
    // And a plain republish keeps it.
    EXPECT_EQ(diffAndRecord(st, FerroUITree{0, 0, build(Spec{1, "column", "", {{2, "text", "A"}}})}, false, false).root,
              column.root);
    // A navigation publish across root kinds never merges.
    FerroUITree again{0, 0, build(Spec{1, "column", "", {{2, "text", "A"}}})};
    EXPECT_EQ(diffAndRecord(st, again, true, false).root, again.root);
}
