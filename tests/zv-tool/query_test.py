"""Queries: the same elements as xmllint finds, and an error for all that is not in the subset."""

import re
import subprocess
import unittest

from tool import ToolTest

SHOP = """<shop open="yes">
  <item id="1" price="10" kind="book"><name>Ash</name><tag>old</tag><tag>rare</tag></item>
  <item id="2" price="2.50"><name>Birch &amp; Co</name><tag>new</tag><stock> 7 </stock></item>
  <box id="b">
    <item id="3" price="-4" kind=""><name>Cedar</name>
      <item id="4" price="n/a"><name>Ash</name><tag>Ash</tag></item>
      <tag>last</tag>
    </item>
    <box id="c"><box id="d"/><and><or>1</or><text>2</text></and></box>
  </box>
  <item id="5" price="010"><name xml:lang="C">Größe</name><stock>5</stock><stock>12</stock></item>
  <p>one <b>two</b> three<!--note-->four<?mark it?></p>
  <a.b-c><!--only--></a.b-c>
</shop>"""

QUERIES = """
shop
/shop/item/name
./shop/./box
/*/*
//*
//item
//item/*
//item//name
//box//box
//box/item//tag
shop//item/tag
//name/..
//tag/../..//stock
//box/../box/..
//item/../item[1]
/shop/../shop/p
/shop/p//..
//a.b-c//../*
//a.b-c
 / shop / item [ @id = "2" ]
//tag | //name | //item/tag
//missing | /shop/box | shop
//item[1]
//item[last()]
//*[2]
//*[last()][1]
//item[3.0]
//item[(2)]
//item[not(@kind)][2]
//item[2][@price]
//item[tag][last()]/name
//tag[last() = 2]
//*[last() > 3 and @id]
//item[@kind]
//item[not(@kind)]
//item[@kind = '']
//item[@kind != 'book']
//item[not(@kind = 'book')]
//item[@price = 10]
//item[@price = '10']
//item[@price != 10]
//item[@price < 3]
//item[@price <= 2.5]
//item[@price > '9']
//item[@price >= -4]
//item[.5 < @price]
//item[@id < @price]
//item[stock = 7]
//item[stock > 6 and stock < 6]
//item[stock != stock]
//item[name = tag]
//item[name = ../item/item/name or @id = 2]
//item[@id = 1 or @id = 2 and @kind]
//item[(@id = 1 or @id = 2) and not(@kind)]
//item[tag = (@id = 2)]
//item[not(tag) = not(@kind)]
//item[tag > not(name)]
//item[1 < @id < 1]
//item[@id = 1 = 0]
//item['x'][not('')][not(0)]
//item[tag[2] = 'rare']
//item[tag[last()][. = 'last']]
//item[stock | @kind]
//item[(tag | name) = 'new']
//*[.//tag = 'Ash']
//*[*/@id = 'd']
//*[../@id = 'b']
//*[@id[. > 3]/../name]
//*[@id//. = 4]
//*[not(*)][not(text())]
/*[..][not(../..)]
//name[@xml:lang]
//name[text() = 'Birch & Co']
//name[. = 'Größe']
//p[. = 'one two threefour']
//p[text() = 'four']
//p[text()[2] = ' three']
//*[text()/../b]
//*[.//. = 'note' and .//. = 'it']
//box[text()]
//*[contains(., 'two th')]
//item[contains(tag, 'l')]
//item[not(contains(tag, 'rare'))]
//item[contains(@missing, '')]
//item[contains(@price, 2.50)]
//item[contains('true', not(stock))]
//item[starts-with(tag | name, 'A')]
//*[starts-with(text(), 'one')]
//and[or and text or and]
//and[* = 2]/or
""".strip().splitlines()

WITHOUT_MATCH = ["item", "//Item", "//id", "//item[0]", "//item[1.5]", "//item[9]", "//item['']",
                 "//item[name < 'z']", "//*[@missing != 'x']", "//p[text() = 'threefour']", "/",
                 "shop/..", "..", "//item[@price = '1e1' or '1e1' = 10 or '+1' = 1]"]

REFUSED = ["", "//", "a/", "/ /a", "///a", "a b", "a|", "a[", "a[]", "a]", "a['x]", "a/@id",
           "a/text()", "a[@*]", "x:*", "child::a", "a/node()", "(a)[1]", "..[1]", "count(a)", "1",
           "'a'", "a = 1", "a or b", "a[/a]", "a[//a]", "a[$v]", "a[1 + 1]", "a[last() - 1]",
           "a[b * 2]", "a[b div 2]", "a[-b]", "a[1e3]", "a[position() = 1]", "a[b == 1]",
           "a[(b)/c]", "a[b | 1]", "a[not()]", "a[last(1)]", "a[contains(b)]",
           "a[contains(b, c, d)]", "a[has-word(b)]", "a[has-word('')]", "a[has-word('a b')]",
           "a×b", b"a\xff", "a" + "[a" * 50_000, "a[" + "(" * 50_000, "a[" + "not(" * 50_000,
           "a" + "/a" * 50_000, "a[1" + "=1" * 50_000 + "]"]


def elements(output):
    """The results as xmllint prints them."""
    return re.sub("(?m)^RESULT: ", "", output)


class Queries(ToolTest):
    def xmllint(self, query):
        return subprocess.run(["xmllint", "--xpath", query, self.folder / "a.xml"], check=True,
                              capture_output=True, encoding="utf-8").stdout

    def run_files(self, queries):
        names = [self.write(f"query{index}", query).name for index, query in enumerate(queries)]
        return self.tool("query-file", "a.zerv", *names).splitlines()

    def test_the_same_elements_as_xmllint(self):
        self.compile(SHOP, "-t", "p")
        for query in QUERIES:
            with self.subTest(query):
                self.assertEqual(elements(self.tool("query", "a.zerv", query)), self.xmllint(query))

    def test_a_limit_keeps_the_first_in_document_order(self):
        self.compile(f"<r>{'<x/>' * 2000}{SHOP * 9}</r>")
        for query in "//item/tag", "//tag/..", "//stock | //box | //missing", "//*/*[last()]":
            with self.subTest(query):
                self.assertEqual(elements(self.tool("query", "a.zerv", query, "20")),
                                 self.xmllint(f"({query})[position() <= 20]"))

    def test_a_limit_ends_the_search(self):
        # On an <x>, this predicate takes 100 to the power of 8 steps to fail.
        endless = "[../x" * 8 + "[y]" + "]" * 8
        self.compile(f"<r><a><b/></a>{'<f/>' * 5000}<s>{'<x/>' * 100}</s></r>")
        for query in f"//*[b or ../x{endless}]/b", f"//x{endless} | //b":
            self.assertEqual(self.tool("query", "a.zerv", query, "1"), "RESULT: <b/>\n")

    def test_no_match(self):
        self.compile(SHOP)
        self.assertEqual(self.run_files(WITHOUT_MATCH),
                         [f"FAILED: No element matches {query}" for query in WITHOUT_MATCH])

    def test_all_else_is_refused(self):
        self.compile("<a><b/></a>")
        for query, line in zip(REFUSED, self.run_files(REFUSED), strict=True):
            with self.subTest(query[:30]):
                self.assertRegex(line, r"^FAILED: Invalid or unsupported query at character \d+: ")
        self.assertEqual(self.failure("query", "a.zerv", "ä[b + 1]"),
                         "Invalid or unsupported query at character 5: expected ']', found '+'")

    def test_deep_documents_and_the_deepest_queries(self):
        self.compile("<a>" * 100_000 + "<b>x</b>" + "</a>" * 100_000, "-t", "a")
        queries = ["//a//b", "//a/b[1]", "//a/../a/b", "a" + "/a" * 2000 + "//b",
                   "a" + "[a" * 128 + "]" * 128 + "//b", "//b[1" + "=1" * 128 + "]"]
        self.assertEqual(self.run_files(queries), ["RESULT: <b>x</b>"] * len(queries))
        self.assertEqual(self.tool("dump", "a.zerv").count("element a"), 100_000)

    def test_has_word_gives_the_same_answers_with_and_without_tokens(self):
        texts = ["Quick brown-fox", "quickly, 42", "STRASSE <i>Öl</i>fass", "Straße—cafe\u0301"]
        xml = "<r>" + "".join(f"<t>{text}</t>" for text in texts) + "</r>"
        for options in [], ["-t", "t"], ["-t", "i"]:
            self.compile(xml, *options)
            for word, found in [("quick", [0]), ("FOX", [0]), ("42", [1]), ("straße", [2, 3]),
                                ("öL", [2]), ("CAFE\u0301", [3]), ("row", []), ("ölfass", [])]:
                with self.subTest(word, options=options):
                    query = f"//t[has-word('{word}')]"
                    self.assertEqual(self.run_files([query]),
                                     [f"RESULT: <t>{texts[index]}</t>" for index in found] or
                                     [f"FAILED: No element matches {query}"])


if __name__ == "__main__":
    unittest.main()
