#!/usr/bin/env bash
# Draws the splash picture (299 x 180, alpha channel) with ImageMagick.
# The result, splash.png, is committed and carried in the program as a resource.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
convert -size 299x180 xc:none \
  \( -size 291x172 gradient:'#2f5d50-#14302a' \
     \( -size 291x172 xc:none -fill white -draw 'roundrectangle 0,0 290,171 18,18' \) \
     -alpha off -compose CopyOpacity -composite \) \
  -geometry +4+4 -compose over -composite \
  -fill none -stroke '#c9e6b4' -strokewidth 2 -draw 'roundrectangle 5,5 293,175 17,17' \
  -stroke none -fill '#e9f5de' -font "$font" -pointsize 44 -gravity north -annotate +0+34 '玄枢匣' \
  -fill '#a9cf94' -pointsize 14 -annotate +0+96 '剑侠情缘网络版叁 插件助手' \
  -fill '#d6ead0' -pointsize 12 -gravity south -annotate +0+22 '正在连接服务器，请稍候…' \
  -fill '#7fbf6a' -stroke none -draw 'circle 40,150 44,150' -draw 'circle 258,150 262,150' \
  PNG32:splash.png
