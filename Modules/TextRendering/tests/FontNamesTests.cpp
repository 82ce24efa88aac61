/*
 * Checks the list of fallback font names and the search for font files. One test asks for the list
 * twice and compares addresses and sample entries; the other fills a temporary directory tree and
 * compares what GetOSFontFiles reports with the paths written.
 */
#include "Modules/TextRendering/FontNames.h"

#include "Modules/TextRendering/tests/TextTestSupport.h"

#include <string>
#include <vector>

TEST(FontNames, FallbackNamesAreBuiltOnce)
{
    const dynamic_array<EngineString>& first = GetDefaultFallbackFontNames();
    const dynamic_array<EngineString>& second = GetDefaultFallbackFontNames();
    EXPECT_EQ(&first, &second);
    ASSERT_EQ(second.size(), 23u);
    EXPECT_STREQ(second[0].c_str(), "Arial");
    EXPECT_STREQ(second[11].c_str(), "DejaVu Sans");
    EXPECT_STREQ(second[22].c_str(), "LastResort");
}

TEST(FontNames, FontFilesAreFoundByExtensionAtAnyDepth)
{
    TemporaryFontTree tree;
    const std::string upper = tree.Copy("DejaVuSans.ttf", "upper/FONT.TTF");
    const std::string deep = tree.Copy("DejaVuSans.ttf", "one/two/deep.otf");
    const std::string top = tree.WriteEmpty("b.ttc");
    const std::string topA = tree.WriteEmpty("a.dfont");
    // None of these four may be found: the last extension of the first is .bak, and "ttf" is a
    // bare name without a dot.
    tree.WriteEmpty("skip.ttf.bak");
    tree.WriteEmpty("skip.woff");
    tree.WriteEmpty("ttf");
    tree.WriteEmpty("one/README");
    dynamic_array<EngineString> files;
    // A leftover entry would raise the count below from 4 to 5.
    files.push_back(EngineString("stale"));
    GetOSFontFiles(EngineString(tree.Root().c_str()), files);
    std::vector<std::string> found;
    for (const EngineString& file : files)
        found.emplace_back(file.c_str());
    // The root's own files (sorted), then each directory's in walk order.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0], topA);
    EXPECT_EQ(found[1], top);
    EXPECT_NE(std::find(found.begin(), found.end(), upper), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), deep), found.end());

    // An unreadable root also empties the array, which still holds four paths here.
    GetOSFontFiles(EngineString((tree.Root() + "/missing").c_str()), files);
    EXPECT_TRUE(files.empty());
}
