/*
 * Round-trips item lists through their text file form and checks that decoding refuses anything
 * short of a whole, well-formed file. A file is a header line naming the format and its version,
 * an item count, one block per item with length-prefixed texts and counted picture lists, and an
 * end line holding an eight-digit hexadecimal checksum of everything before it. decode_item_list
 * fills the output records only on success; on every refusal it leaves them empty and puts a
 * message in error. load_item_file, save_item_file and set_aside_item_file apply the same checks
 * to files on disk, with a size limit and renaming of damaged files.
 */
#include "intake/item_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/limits.h"
#include "base/text_format.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::TempDir;

// A record as a paste makes it: a title and one main picture.
std::unique_ptr<ItemRecord> make_record(const std::string& title, ItemState state) {
    auto record = std::make_unique<ItemRecord>();
    record->title = title;
    record->state.store(state);
    // Every item needs a main picture: a record without one is refused on load, as a later case
    // shows.
    record->main_images = {"http://img.example/m.jpg"};
    return record;
}

// A list with every kind of field: GBK texts, an absent colour name, empty lists, a
// title of the greatest length, a page address longer than any fixed field, bytes that
// look like the file's own grammar (a paste's picture field may span lines).
ItemList sample_list() {
    ItemList list;
    auto first = make_record("夏季纯棉短袖T恤", ItemState::Done);
    first->page_url = "https://item.taobao.com/item.htm?id=1&color=红";
    first->main_images = {"https://img.example/1.jpg", "https://img.example/2.jpg"};
    first->colour_names = {std::string("红色"), std::nullopt};
    first->colour_images = {"https://img.example/c1.jpg", "https://img.example/c2.jpg"};
    first->desc_images = {"https://img.example/d1.jpg"};
    list.append(std::move(first));
    auto second = make_record("陶瓷马克杯", ItemState::InProgress);
    // This address holds a newline, a length-prefixed text and an end line of its own. It comes
    // back unchanged, so texts are read by their declared length and not split at line ends.
    second->main_images = {"http://img.example/\n3:abc\nend 0\n"};
    list.append(std::move(second));
    // A title exactly kTitleMaxBytes long must still come back whole.
    auto third = make_record(std::string(kTitleMaxBytes, 'T'), ItemState::Skipped);
    third->colour_images = {"https://img.example/only.jpg"};  // no names at all
    list.append(std::move(third));
    auto fourth = make_record("杯", ItemState::Ready);
    // A page address of about two thousand bytes, to show that no field has a fixed width.
    fourth->page_url = "https://item.taobao.com/item.htm?spm=" + std::string(2000, 'a');
    list.append(std::move(fourth));
    return list;
}

// A body with its end line, as the writer closes a file.
std::string sealed(const std::string& body) {
    // The checksum covers the body only, so a hand-written body sealed here passes the checksum,
    // and any refusal must come from the rules of the records.
    return body + format_text("end %08x\n", item_file_checksum(body));
}

std::string body_of(const std::string& file) {
    // The end line is "end ", eight hex digits and a newline: 4 + 8 + 1 = 13 bytes to drop.
    return file.substr(0, file.size() - 13);
}

TEST(ItemStore, EveryFieldAndStateComesBackAndWorkInProgressBecomesReady) {
    ItemList list = sample_list();
    ItemRecords read;
    std::string error;
    // Everything the encoder writes must decode; the fields are then compared one by one against
    // the list that was saved.
    ASSERT_TRUE(decode_item_list(encode_item_list(list), &read, &error)) << error;
    ASSERT_EQ(read.size(), 4u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        const ItemRecord& want = *list.at(static_cast<int>(i));
        const ItemRecord& got = *read[i];
        EXPECT_EQ(got.title, want.title) << i;
        EXPECT_EQ(got.page_url, want.page_url) << i;
        EXPECT_EQ(got.main_images, want.main_images) << i;
        EXPECT_EQ(got.colour_names, want.colour_names) << i;
        EXPECT_EQ(got.colour_images, want.colour_images) << i;
        EXPECT_EQ(got.desc_images, want.desc_images) << i;
    }
    // Loading keeps Ready, Skipped and Done as they were but turns InProgress back into Ready, as
    // item 1 shows.
    EXPECT_EQ(read[0]->state.load(), ItemState::Done);
    EXPECT_EQ(read[1]->state.load(), ItemState::Ready) << "the run that worked on it is over";
    EXPECT_EQ(read[2]->state.load(), ItemState::Skipped);
    EXPECT_EQ(read[3]->state.load(), ItemState::Ready);

    ItemList empty;
    // read still holds four records here, so a successful decode of an empty list must replace
    // them and leave none.
    EXPECT_TRUE(decode_item_list(encode_item_list(empty), &read, &error));
    EXPECT_TRUE(read.empty());
}

TEST(ItemStore, EveryCutAndEveryChangedByteIsRefused) {
    std::string file = encode_item_list(sample_list());
    ItemRecords read;
    std::string error;
    // Every proper prefix is refused, from the empty string up to one byte short of the end line's
    // newline.
    for (std::size_t size = 0; size < file.size(); ++size) {
        EXPECT_FALSE(decode_item_list(file.substr(0, size), &read, &error)) << size;
        // A refused decode leaves the output empty, never a partial list.
        EXPECT_TRUE(read.empty());
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
        std::string changed = file;
        // Flipping bit 2 changes one byte at a time. Whether it lands in a text, a count or the
        // checksum digits, the file must be refused with a message.
        changed[at] = static_cast<char>(changed[at] ^ 0x04);
        EXPECT_FALSE(decode_item_list(changed, &read, &error)) << at;
        EXPECT_FALSE(error.empty());
    }
    // Bytes after the end line are refused too, so the end line must be the last thing in the
    // file.
    EXPECT_FALSE(decode_item_list(file + "x", &read, &error));
}

// Files whose checksum is right but whose content breaks a rule of the records.
TEST(ItemStore, ARightChecksumDoesNotPassABrokenRecord) {
    const std::string head = "ZelvoPictrove item list 1\nitems 1\n";
    // One main picture whose 5-byte address is "http:", then three empty lists; the cases below
    // vary only what comes before this.
    const std::string good_tail = "main 1\n5:http:\ncolour_names 0\ncolour_images 0\ndesc 0\n";
    struct Case {
        const char* what;
        std::string body;
        const char* reason;
    };
    const Case cases[] = {
        {"a state beyond Done", head + "item 4\ntitle 1:a\npage 0:\n" + good_tail,
         "第 1 个宝贝的数据有误"},
        {"a title too long",
         head + "item 0\ntitle 256:" + std::string(256, 'a') + "\npage 0:\n" + good_tail,
         "第 1 个宝贝的数据有误"},
        {"names not parallel to the pictures",
         head + "item 0\ntitle 1:a\npage 0:\nmain 1\n5:http:\ncolour_names 1\n-\n"
                "colour_images 2\n5:http1\n5:http2\ndesc 0\n",
         "第 1 个宝贝的数据有误（颜色分类名称与图片数量不符）"},
        // What no paste can make.
        {"an empty title", head + "item 0\ntitle 0:\npage 0:\n" + good_tail,
         "第 1 个宝贝的数据有误（宝贝名称为空或过长）"},
        {"a control byte in the title", head + "item 0\ntitle 3:a\tb\npage 0:\n" + good_tail,
         "第 1 个宝贝的数据有误（宝贝名称含有控制字符）"},
        {"no main picture",
         head + "item 0\ntitle 1:a\npage 0:\nmain 0\ncolour_names 0\ncolour_images 0\ndesc 0\n",
         "第 1 个宝贝的数据有误（没有宝贝主图）"},
        {"an address that is not http",
         head + "item 0\ntitle 1:a\npage 0:\nmain 1\n5:http:\ncolour_names 0\n"
                "colour_images 0\ndesc 1\n5:ftp:/\n",
         "第 1 个宝贝的数据有误（图片网址不是以 http 开头）"},
        {"one main picture twice",
         head + "item 0\ntitle 1:a\npage 0:\nmain 2\n5:http:\n5:http:\ncolour_names 0\n"
                "colour_images 0\ndesc 0\n",
         "第 1 个宝贝的数据有误（同一图片网址出现两次）"},
        {"two items of one title",
         "ZelvoPictrove item list 1\nitems 2\nitem 0\ntitle 1:a\npage 0:\n" + good_tail +
             "item 0\ntitle 1:a\npage 0:\n" + good_tail,
         "第 2 个宝贝的名称与前面的宝贝相同"},
        {"a text longer than its line", head + "item 0\ntitle 9:a\npage 0:\n" + good_tail,
         "第 1 个宝贝的数据有误"},
        {"a NUL byte in a text",
         head + "item 0\ntitle 3:a" + std::string(1, '\0') + "b\npage 0:\n" + good_tail,
         "第 1 个宝贝的数据有误"},
        {"a number with a leading zero", head + "item 00\ntitle 1:a\npage 0:\n" + good_tail,
         "第 1 个宝贝的数据有误"},
        {"a count beyond the records",
         "ZelvoPictrove item list 1\nitems 2\nitem 0\ntitle 1:a\n"
         "page 0:\n" +
             good_tail,
         "第 2 个宝贝的数据有误"},
        {"records beyond the count",
         "ZelvoPictrove item list 1\nitems 0\nitem 0\ntitle 1:a\npage 0:\n" + good_tail,
         "宝贝数量与文件内容不符"},
        {"another version", "ZelvoPictrove item list 3\nitems 0\n",
         "文件的版本不是本软件能读的版本"},
        {"another file", "[Desktop Entry]\nName=x\n", "这不是本软件的宝贝列表文件"},
    };
    for (const Case& c : cases) {
        ItemRecords read;
        std::string error;
        // sealed() gives each body its correct checksum, so each case is refused by the record
        // rule it breaks, and the message names which rule.
        EXPECT_FALSE(decode_item_list(sealed(c.body), &read, &error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
        EXPECT_TRUE(read.empty()) << c.what;
    }
    // The shared head and tail load when the state number is valid, so they are not what the cases
    // above trip on.
    std::string good = head + "item 3\ntitle 1:a\npage 0:\n" + good_tail;
    ItemRecords read;
    std::string error;
    EXPECT_TRUE(decode_item_list(sealed(good), &read, &error)) << error;
    // The header line is 26 bytes long, and a list with no failed pictures is still written as
    // version 1.
    EXPECT_EQ(body_of(encode_item_list(sample_list())).substr(0, 26),
              "ZelvoPictrove item list 1\n");
}

// An item holds no more than one paste can give, and a file no more than the limit:
// a list of millions of empty addresses is damaged, not loaded.
TEST(ItemStore, ItemsAndFilesBeyondWhatAPasteCanGiveAreRefused) {
    const std::string head = "ZelvoPictrove item list 1\nitems 1\nitem 0\ntitle 1:a\npage 0:\n";
    const std::string tail = "colour_names 0\ncolour_images 0\ndesc 0\n";
    std::string empties = "main 200000\n";
    for (int i = 0; i < 200000; ++i) empties += "0:\n";
    std::string error;
    ItemRecords read;
    EXPECT_FALSE(decode_item_list(sealed(head + empties + tail), &read, &error));
    // 200000 entries of "0:\n" make 600000 bytes. The item gets the bare message, not the one for
    // a non-http address, so it is stopped before any of its addresses is checked.
    EXPECT_EQ(error, "第 1 个宝贝的数据有误");
    // The largest item a paste gives still loads: title and address with their separators.
    const std::string address = "http://" + std::string(kMaxPasteBytes - 2 - 1 - 7, 'a');
    // address.size() is kMaxPasteBytes - 3; with the 1-byte title and 2 separator bytes, this item
    // reaches exactly kMaxPasteBytes.
    const std::string largest =
        head + "main 1\n" + std::to_string(address.size()) + ":" + address + "\n" + tail;
    EXPECT_TRUE(decode_item_list(sealed(largest), &read, &error)) << error;
    // One byte more in the address puts the item one byte past what a paste can give.
    const std::string beyond =
        head + "main 1\n" + std::to_string(address.size() + 1) + ":" + address + "a\n" + tail;
    EXPECT_FALSE(decode_item_list(sealed(beyond), &read, &error));

    TempDir dir;
    const std::string path = dir.file("big.list");
    ASSERT_TRUE(dir.write("big.list", "ZelvoPictrove item list 1\n"));
    // The file is grown to one byte past kMaxItemFileBytes. Load refuses it as Damaged by its size
    // alone, since only its first line holds text.
    ASSERT_EQ(truncate(path.c_str(), kMaxItemFileBytes + 1), 0);
    EXPECT_EQ(load_item_file(path.c_str(), &read, &error), ItemFileLoad::Damaged);
    EXPECT_EQ(error, "文件过大（超过 32 MB）");

    ItemList list;
    // Each record carries about kMaxPasteBytes of address. The loop stops only once i times that
    // passes kMaxItemFileBytes, so the encoded list is larger than a file may be.
    for (std::size_t i = 0; i * kMaxPasteBytes <= kMaxItemFileBytes; ++i) {
        auto record = make_record("t" + std::to_string(i), ItemState::Ready);
        record->main_images = {address};
        list.append(std::move(record));
    }
    ASSERT_TRUE(dir.write("kept.list", "an earlier list"));
    EXPECT_EQ(save_item_file(list, dir.file("kept.list").c_str(), &error), 0);
    EXPECT_EQ(error, "无法写入文件 " + dir.file("kept.list") + "：宝贝列表文件过大（超过 32 MB）");
    std::string kept;
    ASSERT_TRUE(test_support::read_file(dir.file("kept.list"), &kept));
    // The refused save leaves the earlier file exactly as it was, byte for byte.
    EXPECT_EQ(kept, "an earlier list");
}

// The number of each state in the file is fixed: lists saved by earlier versions load with
// the states they were saved with.
TEST(ItemStore, StatesKeepTheirNumbersInTheFile) {
    const std::string head = "ZelvoPictrove item list 1\nitems 1\n";
    const std::string tail =
        "title 1:a\npage 0:\nmain 1\n24:http://img.example/m.jpg\ncolour_names 0\n"
        "colour_images 0\ndesc 0\n";
    struct Case {
        ItemState saved;
        const char* line;
        ItemState loaded;
    };
    const Case cases[] = {
        {ItemState::Ready, "item 0\n", ItemState::Ready},
        {ItemState::InProgress, "item 1\n", ItemState::Ready},
        {ItemState::Skipped, "item 2\n", ItemState::Skipped},
        {ItemState::Done, "item 3\n", ItemState::Done},
    };
    for (const Case& c : cases) {
        // Each state's number is written on the item line, and the encoder must produce exactly
        // this file.
        const std::string file = sealed(head + c.line + tail);
        ItemList list;
        list.append(make_record("a", c.saved));
        EXPECT_EQ(encode_item_list(list), file) << c.line;
        ItemRecords read;
        std::string error;
        ASSERT_TRUE(decode_item_list(file, &read, &error)) << c.line << error;
        // InProgress is saved as 1 but loads as Ready; the other three states load as saved.
        EXPECT_EQ(read[0]->state.load(), c.loaded) << c.line;
    }
}

// A done item's failed pictures survive a restart, so it can still be fetched again; a list
// without any keeps the first version of the file.
TEST(ItemStore, FailedPicturesComeBackWithTheirDoneItem) {
    ItemList list;
    auto done = make_record("a", ItemState::Done);
    done->main_images = {"http://m1", "http://m2"};
    done->desc_images = {"http://d1"};
    list.append(std::move(done));
    list.append(make_record("b", ItemState::Ready));
    // Marks item 0 done with 3 failed pictures, which matches its two main pictures and one
    // description picture.
    list.set_state(0, ItemState::Done, 3);
    const std::string file = encode_item_list(list);
    // With a failure count to keep, the header says version 2, and a failed line follows the done
    // item's line.
    EXPECT_TRUE(file.starts_with("ZelvoPictrove item list 2\nitems 2\nitem 3\nfailed 3\n")) << file;
    ItemRecords read;
    std::string error;
    ASSERT_TRUE(decode_item_list(file, &read, &error)) << error;
    EXPECT_EQ(read[0]->failed_pictures.load(), 3);
    // Item 1 is Ready with no failures and loads with a count of 0.
    EXPECT_EQ(read[1]->failed_pictures.load(), 0);

    list.set_state(0, ItemState::Done, 0);
    // Once no item has failures, the encoder goes back to version 1.
    EXPECT_TRUE(encode_item_list(list).starts_with("ZelvoPictrove item list 1\n"));

    const std::string head = "ZelvoPictrove item list 2\nitems 1\n";
    const std::string tail =
        "title 1:a\npage 0:\nmain 1\n4:http\ncolour_names 0\n"
        "colour_images 0\ndesc 0\n";
    const struct {
        const char* what;
        std::string body;
    } broken[] = {
        {"no failed line", head + "item 3\n" + tail},
        {"more failures than pictures", head + "item 3\nfailed 2\n" + tail},
        {"failures with an item not done", head + "item 0\nfailed 1\n" + tail},
    };
    // In version 2, each of these is refused: a done item with no failed line, a count larger than
    // its single picture, and a count on a Ready item.
    for (const auto& c : broken) {
        EXPECT_FALSE(decode_item_list(sealed(c.body), &read, &error)) << c.what;
        EXPECT_EQ(error, "第 1 个宝贝的数据有误") << c.what;
    }
    // One failure against one picture is within bounds and loads.
    ASSERT_TRUE(decode_item_list(sealed(head + "item 3\nfailed 1\n" + tail), &read, &error));
    EXPECT_EQ(read[0]->failed_pictures.load(), 1);
}

TEST(ItemStore, FilesAreReplacedWholeAndDamagedOnesSetAside) {
    TempDir temp;
    std::string path = temp.file("列表/items.list");
    ItemRecords read;
    std::string error;
    // A path with neither file nor folder is reported as Missing, not as an error.
    EXPECT_EQ(load_item_file(path.c_str(), &read, &error), ItemFileLoad::Missing);

    ItemList list = sample_list();
    // Saving does not create the missing folder; it fails with 0 and a create error.
    EXPECT_EQ(save_item_file(list, path.c_str(), &error), 0) << "no folder";
    EXPECT_NE(error.find("无法创建文件"), std::string::npos) << error;

    ASSERT_EQ(folder_create(temp.file("列表").c_str()), 1);
    ASSERT_EQ(save_item_file(list, path.c_str(), &error), 1) << error;
    // A successful save leaves no .part file beside the list.
    EXPECT_EQ(file_exists((path + ".part").c_str()), 0);
    EXPECT_EQ(load_item_file(path.c_str(), &read, &error), ItemFileLoad::Loaded);
    EXPECT_EQ(read.size(), 4u);

    std::string bytes;
    ASSERT_TRUE(test_support::read_file(file_system_path(path), &bytes));
    ASSERT_TRUE(
        test_support::write_file(file_system_path(path), bytes.substr(0, bytes.size() / 2)));
    EXPECT_EQ(load_item_file(path.c_str(), &read, &error), ItemFileLoad::Damaged);
    EXPECT_EQ(error, "文件不完整（没有结尾标记）");
    std::string aside;
    // Setting aside renames the damaged file to the first free .damaged-N name, which frees the
    // list path for a new save.
    ASSERT_EQ(set_aside_item_file(path.c_str(), &aside), 1);
    EXPECT_EQ(aside, path + ".damaged-1");
    EXPECT_EQ(file_exists(path.c_str()), 0);
    std::string kept;
    ASSERT_TRUE(test_support::read_file(file_system_path(aside), &kept));
    // The set-aside file keeps every byte of the damaged one.
    EXPECT_EQ(kept, bytes.substr(0, bytes.size() / 2)) << "nothing of it is lost";

    ASSERT_TRUE(test_support::write_file(file_system_path(path), "x"));
    ASSERT_EQ(set_aside_item_file(path.c_str(), &aside), 1);
    // .damaged-1 is already taken, so this one gets number 2.
    EXPECT_EQ(aside, path + ".damaged-2");

    // A folder in place of the file loads as Unreadable, not Missing or Damaged. Saving over it
    // fails and leaves the folder where it is.
    ASSERT_EQ(folder_create(path.c_str()), 1);  // a folder where the file should be
    EXPECT_EQ(load_item_file(path.c_str(), &read, &error), ItemFileLoad::Unreadable);
    EXPECT_NE(error.find("无法读取文件"), std::string::npos);
    EXPECT_EQ(save_item_file(list, path.c_str(), &error), 0);
    EXPECT_EQ(folder_exists(path.c_str()), 1);
}

}  // namespace
