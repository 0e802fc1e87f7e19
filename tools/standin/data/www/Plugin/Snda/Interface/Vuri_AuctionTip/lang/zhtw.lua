-- 繁體中文 v1.30
-- 由发布脚本生成，请勿手工修改
AuctionTip.L = { price = "參考價", avg = "均價" }
