#pragma once
// What the program itself tells the player at start-up, in one place. The texts are UTF-8;
// the message box shows them as they stand.
namespace kestrin {
namespace appmsg {

// The window could not be made or the boot script could not be read.
constexpr char kStartError[] =
    "ウィンドウの生成に失敗したか、起動スクリプトの読み込みに失敗したため、エンジンを起動できません。";
constexpr char kStartErrorCaption[] = "起動エラー";
// A script or other code of the game has another name (a hard link the player's programs may have
// made): around the file's name, then the same in English with the file's name again.
constexpr char kLinkedCodeBefore[] = "ゲームフォルダのファイル「";
constexpr char kLinkedCodeAfter[] =
    "」には別の名前（ハードリンク）があるため、ゲームのコードとして読み込めませんでした。"
    "ゲームフォルダを「cp -a」でコピーし、そのコピーから起動してください。";
constexpr char kLinkedCodeEnglish[] =
    " has more than one name (a hard link, as \"cp -al\" or a deduplicating tool makes them) and was not read as "
    "the game's code: copy the game folder with \"cp -a\" and start the copy.";
constexpr char kLinkedCodeCaption[] = "ゲームフォルダのハードリンク";
// The game's window is larger than the desktop.
constexpr char kDesktopTooSmall[] = "デスクトップ解像度が不足しているため起動できません。";

}  // namespace appmsg
}  // namespace kestrin
