-- 地图标记 v0.9
-- 由发布脚本生成，请勿手工修改
MapMark = { bShowHerb = true, bShowOre = true }
